#include "platform/store/FetchedResultsController.h"

#include "platform/base/SystemLog.h"
#include "platform/store/Context.h"
#include "platform/store/FetchPlan.h"
#include "platform/store/Store.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace platform::store {

std::shared_ptr<FetchedResultsController>
FetchedResultsController::create(std::shared_ptr<Context> context, FetchRequest request) {
    return std::shared_ptr<FetchedResultsController>(
        new FetchedResultsController(std::move(context), std::move(request)));
}

FetchedResultsController::FetchedResultsController(std::shared_ptr<Context> context,
                                                   FetchRequest request)
    : context_(std::move(context)), request_(std::move(request)) {}

FetchedResultsController::~FetchedResultsController() = default;

bool FetchedResultsController::performFetch(ErrorInfo* error) {
    plan_ = FetchPlan::forRequest(context_->store().model(), request_, true, error);
    if (!plan_) return false;
    ErrorInfo fetchError;
    objects_ = context_->fetch(request_, &fetchError);
    if (!fetchError.description.empty()) {
        if (error) *error = fetchError;
        return false;
    }
    observation_ = context_->addObjectsDidChangeObserver(
        [this](const ObjectChanges& changes) { contextDidChange(changes); });
    return true;
}

std::optional<std::size_t>
FetchedResultsController::indexOfObject(const ManagedObject& object) const {
    auto found = std::find_if(objects_.begin(), objects_.end(),
                              [&](const auto& candidate) { return candidate.get() == &object; });
    if (found == objects_.end()) return std::nullopt;
    return std::size_t(found - objects_.begin());
}

void FetchedResultsController::contextDidChange(const ObjectChanges& changes) {
    const Entity& entity = plan_->entity();
    // Each changed object of the entity, with whether a sort key of it changed.
    std::unordered_map<ManagedObject*, bool> changed;
    for (const auto& object : changes.inserted)
        if (&object->entity() == &entity) changed[object.get()] = false;
    for (std::size_t index = 0; index < changes.updated.size(); ++index) {
        const auto& object = changes.updated[index];
        if (&object->entity() != &entity) continue;
        bool sortKey = false;
        for (const std::string& key : changes.changedKeys[index])
            sortKey = sortKey || plan_->sortsBy(key);
        changed[object.get()] = sortKey;
    }
    std::unordered_set<ManagedObject*> deleted;
    for (const auto& object : changes.deleted)
        deleted.insert(object.get());
    if (changed.empty() && deleted.empty()) return;

    std::vector<std::shared_ptr<ManagedObject>> next;
    if (request_.fetchLimit() || request_.fetchOffset()) {
        // Objects outside the window may have to move in: only a fetch knows which.
        ErrorInfo error;
        next = context_->fetch(request_, &error);
        if (!error.description.empty()) {
            systemLogFormat("Store: a fetched-results controller could not refetch: %s",
                            error.logText().c_str());
            return;
        }
    } else {
        for (const auto& object : objects_)
            if (!changed.count(object.get()) && !deleted.count(object.get()) &&
                !object->isDeleted())
                next.push_back(object);
        auto consider = [&](const std::shared_ptr<ManagedObject>& object) {
            if (changed.count(object.get()) && !object->isDeleted() &&
                object->context() == context_.get() && plan_->matches(*object))
                next.push_back(object);
        };
        for (const auto& object : changes.inserted)
            consider(object);
        for (const auto& object : changes.updated)
            consider(object);
        std::stable_sort(next.begin(), next.end(),
                         [&](const auto& a, const auto& b) { return plan_->compare(*a, *b) < 0; });
        next.erase(std::unique(next.begin(), next.end()), next.end());
    }

    std::unordered_map<ManagedObject*, std::size_t> oldIndexes, newIndexes;
    for (std::size_t index = 0; index < objects_.size(); ++index)
        oldIndexes[objects_[index].get()] = index;
    for (std::size_t index = 0; index < next.size(); ++index)
        newIndexes[next[index].get()] = index;

    struct Report {
        std::shared_ptr<ManagedObject> object;
        std::optional<std::size_t> index, newIndex;
        ChangeType type;
    };
    std::vector<Report> reports;
    for (const auto& object : objects_)
        if (!newIndexes.count(object.get()))
            reports.push_back({object, oldIndexes[object.get()], std::nullopt, ChangeType::remove});
    for (const auto& object : next) {
        auto old = oldIndexes.find(object.get());
        std::size_t newIndex = newIndexes[object.get()];
        if (old == oldIndexes.end())
            reports.push_back({object, std::nullopt, newIndex, ChangeType::insert});
        else if (auto change = changed.find(object.get()); change != changed.end())
            reports.push_back({object, old->second, newIndex,
                               change->second && old->second != newIndex ? ChangeType::move
                                                                         : ChangeType::update});
    }
    objects_ = std::move(next);
    if (reports.empty() || !delegate_) return;
    delegate_->controllerWillChangeContent(*this);
    for (const Report& report : reports)
        delegate_->controllerDidChangeObject(*this, report.object, report.index, report.type,
                                             report.newIndex);
    delegate_->controllerDidChangeContent(*this);
}

} // namespace platform::store
