#include "platform/store/FetchedResultsController.h"

#include "platform/base/ErrorInfo.h"
#include "platform/base/SystemLog.h"
#include "platform/store/Context.h"
#include "platform/store/FetchPlan.h"
#include "platform/store/Store.h"

#include <algorithm>
#include <cstdint>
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
    forgetPlaces();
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

struct FetchedResultsController::Report {
    std::shared_ptr<ManagedObject> object;
    std::optional<std::size_t> index, newIndex;
    ChangeType type;
};

namespace {

// A changed object that stays in the list, reported as updated so far: where it stood
// among the unchanged objects that stay (how many of them came before it), in the old
// list and in the new.
struct Standing {
    std::size_t report;
    std::size_t before, after;
    std::size_t index, newIndex;
};

} // namespace

// An update must keep its place among the objects that stay, or the reports would not
// apply to the old list. Some objects change places with no sort key among their changed
// keys (an unsaved insertion reports no keys): those, and any whose order with another
// standing one turned, are reported as moved.
template <class Reports>
static void reportDisplacedAsMoved(std::vector<Standing>& standing, Reports& reports) {
    std::sort(standing.begin(), standing.end(),
              [](const Standing& a, const Standing& b) { return a.index < b.index; });
    std::vector<std::size_t> laterLeast(standing.size() + 1, SIZE_MAX);
    for (std::size_t k = standing.size(); k-- > 0;)
        laterLeast[k] = std::min(laterLeast[k + 1], standing[k].newIndex);
    std::optional<std::size_t> earlierMost;
    for (std::size_t k = 0; k < standing.size(); ++k) {
        const Standing& entry = standing[k];
        if (entry.before != entry.after || (earlierMost && *earlierMost > entry.newIndex) ||
            laterLeast[k + 1] < entry.newIndex)
            reports[entry.report].type = FetchedResultsController::ChangeType::move;
        earlierMost = std::max(earlierMost.value_or(0), entry.newIndex);
    }
}

void FetchedResultsController::contextDidChange(const ObjectChanges& changes) {
    const Entity& entity = plan_->entity();
    // Each changed object of the entity, with whether a sort key of it changed.
    Changes changed;
    for (const auto& object : changes.inserted)
        if (&object->entity() == &entity) changed[object.get()] = {object, false, true};
    for (std::size_t index = 0; index < changes.updated.size(); ++index) {
        const auto& object = changes.updated[index];
        if (&object->entity() != &entity) continue;
        bool sortKey = false;
        for (const std::string& key : changes.changedKeys[index])
            sortKey = sortKey || plan_->sortsBy(key);
        changed[object.get()] = {object, sortKey, false};
    }
    std::unordered_set<ManagedObject*> deleted;
    for (const auto& object : changes.deleted)
        deleted.insert(object.get());
    if (changed.empty() && deleted.empty()) return;

    std::vector<Report> reports;
    if (request_.fetchLimit() || request_.fetchOffset()) {
        // Objects outside the window may have to move in: only a fetch knows which.
        ErrorInfo error;
        auto next = context_->fetch(request_, &error);
        if (!error.description.empty()) {
            systemLogFormat("Store: a fetched-results controller could not refetch: %s",
                            error.logText().c_str());
            return;
        }
        reportDifference(next, changed, reports);
        objects_ = std::move(next);
        forgetPlaces();
    } else if (!followInPlace(changed, deleted, reports)) {
        auto next = resorted(changed, deleted);
        reportDifference(next, changed, reports);
        objects_ = std::move(next);
        forgetPlaces();
    }
    if (reports.empty() || !delegate_) return;
    delegate_->controllerWillChangeContent(*this);
    for (const Report& report : reports)
        delegate_->controllerDidChangeObject(*this, report.object, report.index, report.type,
                                             report.newIndex);
    delegate_->controllerDidChangeContent(*this);
}

// One following of changes in place: the changed objects sorted out into those that leave,
// those that enter (again) and those that keep their places, then the leaving ones taken
// out, the entering ones merged in, and the reports of those that stay or come.
struct FetchedResultsController::InPlace {
    struct Leaving {
        std::size_t index;
        bool removed;
    };
    struct Entering {
        const Change* change;
        std::optional<std::size_t> index; // in the old list
        std::size_t newIndex = 0;
    };
    // The reports of the objects that stay or come, by their new index.
    struct Staying {
        const Entering* entry;
        ChangeType type;
        std::size_t before = 0, after = 0; // unchanged objects before it, old and new
    };

    FetchedResultsController& controller;
    std::vector<Leaving> leaving; // every object taken out, by its old index
    std::vector<Entering> entering;
    // Updated objects whose order keys stayed as they were keep their places: no search
    // compares them with their neighbours (which would fill the neighbours' batches).
    std::vector<Entering> inPlace;
    // Where each entering object goes among the objects left, in the entering objects' order.
    std::vector<std::size_t> places;

    void sortOut(const Changes& changed, const std::unordered_set<ManagedObject*>& deleted);
    bool isEmpty() const { return leaving.empty() && entering.empty() && inPlace.empty(); }
    void takeOutLeaving(std::vector<Report>& reports);
    // How many of the objects taken out stood before an index of the old list.
    std::size_t leftBefore(std::size_t index) const;
    void mergeEntering();
    void reportStayingAndComing(std::vector<Report>& reports);
};

void FetchedResultsController::InPlace::sortOut(const Changes& changed,
                                                const std::unordered_set<ManagedObject*>& deleted) {
    for (const auto& [raw, change] : changed) {
        const bool keysKept = !change.sortKey && !change.inserted;
        // Before the places are noted (the first changes after a fetch), an object whose
        // keys are as they were is found by its order, sparing a note of every place.
        std::optional<std::size_t> index =
            keysKept && !controller.placesNoted_ ? controller.searchedPlaceOf(*raw) : std::nullopt;
        if (!index) index = controller.placeOf(raw);
        const bool matches = !raw->isDeleted() && raw->context() == controller.context_.get() &&
                             controller.plan_->matches(*raw);
        if (index && matches && keysKept)
            inPlace.push_back({&change, index});
        else {
            if (index) leaving.push_back({*index, !matches});
            if (matches) entering.push_back({&change, index});
        }
    }
    for (ManagedObject* raw : deleted)
        if (!changed.count(raw))
            if (const std::optional<std::size_t> index = controller.placeOf(raw))
                leaving.push_back({*index, true});
}

void FetchedResultsController::InPlace::takeOutLeaving(std::vector<Report>& reports) {
    auto& objects = controller.objects_;
    std::sort(leaving.begin(), leaving.end(),
              [](const Leaving& a, const Leaving& b) { return a.index < b.index; });
    for (const Leaving& gone : leaving)
        if (gone.removed) {
            reports.push_back({objects[gone.index], gone.index, std::nullopt, ChangeType::remove});
            controller.places_.erase(objects[gone.index].get());
        }
    if (leaving.empty()) return;
    std::size_t write = leaving.front().index, next = 0;
    for (std::size_t read = write; read < objects.size(); ++read) {
        if (next < leaving.size() && leaving[next].index == read) {
            ++next;
            continue;
        }
        objects[write++] = std::move(objects[read]);
    }
    objects.resize(write);
    controller.shifts_ += leaving.size();
}

std::size_t FetchedResultsController::InPlace::leftBefore(std::size_t index) const {
    return std::size_t(
        std::lower_bound(leaving.begin(), leaving.end(), index,
                         [](const Leaving& gone, std::size_t at) { return gone.index < at; }) -
        leaving.begin());
}

// Each entering object goes before the first remaining one that sorts after it; in their own
// order, the entering objects' places never go back.
void FetchedResultsController::InPlace::mergeEntering() {
    auto& objects = controller.objects_;
    std::sort(entering.begin(), entering.end(), [&](const Entering& a, const Entering& b) {
        return controller.plan_->compare(*a.change->object, *b.change->object) < 0;
    });
    places.resize(entering.size());
    auto from = objects.begin();
    for (std::size_t k = 0; k < entering.size(); ++k) {
        from = std::lower_bound(
            from, objects.end(), entering[k].change->object.get(),
            [&](const std::shared_ptr<ManagedObject>& kept, ManagedObject* object) {
                return controller.compareKept(*kept, *object) < 0;
            });
        places[k] = std::size_t(from - objects.begin());
    }
    // Merges from the back, so that each object moves once.
    std::size_t read = objects.size();
    objects.resize(objects.size() + entering.size());
    std::size_t write = objects.size();
    for (std::size_t k = entering.size(); k-- > 0;) {
        while (read > places[k])
            objects[--write] = std::move(objects[--read]);
        objects[--write] = entering[k].change->object;
        entering[k].newIndex = write;
    }
    controller.shifts_ += entering.size();
}

// The reports of the objects that stay or come, by their new index, as a fresh comparison of
// the lists gives them.
void FetchedResultsController::InPlace::reportStayingAndComing(std::vector<Report>& reports) {
    auto note = [&](const Entering& entry) {
        if (controller.placesNoted_)
            controller.places_[entry.change->object.get()] = {entry.newIndex, controller.shifts_};
    };
    std::vector<Staying> staying;
    for (std::size_t k = 0; k < entering.size(); ++k) {
        const Entering& entry = entering[k];
        note(entry);
        ChangeType type = !entry.index ? ChangeType::insert
                          : entry.change->sortKey && *entry.index != entry.newIndex
                              ? ChangeType::move
                              : ChangeType::update;
        staying.push_back(
            {&entry, type, entry.index ? *entry.index - leftBefore(*entry.index) : 0, places[k]});
    }
    for (Entering& entry : inPlace) {
        // Its index among the objects left, then the entering ones placed before it.
        const std::size_t kept = *entry.index - leftBefore(*entry.index);
        entry.newIndex = kept + std::size_t(std::upper_bound(places.begin(), places.end(), kept) -
                                            places.begin());
        note(entry);
        staying.push_back({&entry, ChangeType::update, kept, kept});
    }
    std::sort(staying.begin(), staying.end(), [](const Staying& a, const Staying& b) {
        return a.entry->newIndex < b.entry->newIndex;
    });
    std::vector<Standing> standing;
    for (const Staying& stay : staying) {
        if (stay.type == ChangeType::update)
            standing.push_back({reports.size(), stay.before, stay.after, *stay.entry->index,
                                stay.entry->newIndex});
        reports.push_back(
            {stay.entry->change->object, stay.entry->index, stay.entry->newIndex, stay.type});
    }
    reportDisplacedAsMoved(standing, reports);
}

// Takes the changed and deleted objects out, and puts back those that still match where a
// binary search of the rest finds their places. The rest is in order, so the result is the
// order a full sort gives, at the cost of the changes (and one shift of the array).
bool FetchedResultsController::followInPlace(const Changes& changed,
                                             const std::unordered_set<ManagedObject*>& deleted,
                                             std::vector<Report>& reports) {
    // Past a quarter of the fetch, one sort costs less than placing each change.
    if (changed.size() + deleted.size() > objects_.size() / 4 + 16) return false;
    InPlace pass{*this, {}, {}, {}, {}};
    pass.sortOut(changed, deleted);
    if (pass.isEmpty()) return true;
    pass.takeOutLeaving(reports);
    pass.mergeEntering();
    pass.reportStayingAndComing(reports);
    return true;
}

int FetchedResultsController::compareKept(ManagedObject& kept, ManagedObject& object) const {
    std::vector<Value> stored;
    if (context_->peekStoredRow(kept, stored)) return plan_->compare(kept, object, &stored);
    return plan_->compare(kept, object);
}

// The old way, for when most of the fetch changed or its order cannot be trusted: every
// object that stays, and every changed one that matches, sorted anew.
std::vector<std::shared_ptr<ManagedObject>>
FetchedResultsController::resorted(const Changes& changed,
                                   const std::unordered_set<ManagedObject*>& deleted) const {
    std::vector<std::shared_ptr<ManagedObject>> next;
    for (const auto& object : objects_)
        if (!changed.count(object.get()) && !deleted.count(object.get()) && !object->isDeleted())
            next.push_back(object);
    for (const auto& [raw, change] : changed)
        if (!raw->isDeleted() && raw->context() == context_.get() && plan_->matches(*raw))
            next.push_back(change.object);
    std::stable_sort(next.begin(), next.end(),
                     [&](const auto& a, const auto& b) { return plan_->compare(*a, *b) < 0; });
    return next;
}

void FetchedResultsController::reportDifference(
    const std::vector<std::shared_ptr<ManagedObject>>& next, const Changes& changed,
    std::vector<Report>& reports) const {
    std::unordered_map<ManagedObject*, std::size_t> oldIndexes, newIndexes;
    for (std::size_t index = 0; index < objects_.size(); ++index)
        oldIndexes[objects_[index].get()] = index;
    for (std::size_t index = 0; index < next.size(); ++index)
        newIndexes[next[index].get()] = index;
    // How many unchanged objects that stay come before each changed one that stays.
    std::unordered_map<ManagedObject*, std::size_t> before;
    std::size_t unchanged = 0;
    for (const auto& object : objects_) {
        if (!newIndexes.count(object.get()))
            reports.push_back({object, oldIndexes[object.get()], std::nullopt, ChangeType::remove});
        else if (changed.count(object.get()))
            before[object.get()] = unchanged;
        else
            ++unchanged;
    }
    std::vector<Standing> standing;
    unchanged = 0;
    for (const auto& object : next) {
        auto old = oldIndexes.find(object.get());
        std::size_t newIndex = newIndexes[object.get()];
        auto change = changed.find(object.get());
        if (old == oldIndexes.end()) {
            reports.push_back({object, std::nullopt, newIndex, ChangeType::insert});
        } else if (change == changed.end()) {
            ++unchanged;
        } else if (change->second.sortKey && old->second != newIndex) {
            reports.push_back({object, old->second, newIndex, ChangeType::move});
        } else {
            standing.push_back(
                {reports.size(), before[object.get()], unchanged, old->second, newIndex});
            reports.push_back({object, old->second, newIndex, ChangeType::update});
        }
    }
    reportDisplacedAsMoved(standing, reports);
}

std::optional<std::size_t> FetchedResultsController::searchedPlaceOf(ManagedObject& object) const {
    const auto at =
        std::lower_bound(objects_.begin(), objects_.end(), &object,
                         [&](const std::shared_ptr<ManagedObject>& kept, ManagedObject* searched) {
                             return kept.get() != searched && compareKept(*kept, *searched) < 0;
                         });
    // Found by identity: a list not in the object's order only makes the search miss.
    if (at == objects_.end() || at->get() != &object) return std::nullopt;
    return std::size_t(at - objects_.begin());
}

std::optional<std::size_t> FetchedResultsController::placeOf(const ManagedObject* object) {
    if (!placesNoted_) notePlaces();
    auto found = places_.find(object);
    if (found == places_.end()) return std::nullopt;
    const Place place = found->second;
    const std::uint64_t drift = shifts_ - place.shifts;
    // Searching further than this costs more than noting every place again.
    if (drift <= std::max<std::size_t>(256, objects_.size() / 8)) {
        for (std::size_t distance = 0; distance <= drift; ++distance) {
            if (place.index + distance < objects_.size() &&
                objects_[place.index + distance].get() == object)
                return place.index + distance;
            if (distance && distance <= place.index &&
                objects_[place.index - distance].get() == object)
                return place.index - distance;
        }
    }
    notePlaces();
    found = places_.find(object);
    if (found == places_.end()) return std::nullopt;
    return found->second.index;
}

void FetchedResultsController::forgetPlaces() {
    places_ = {};
    placesNoted_ = false;
}

void FetchedResultsController::notePlaces() {
    places_.clear();
    places_.reserve(objects_.size());
    for (std::size_t index = 0; index < objects_.size(); ++index)
        places_[objects_[index].get()] = {index, shifts_};
    placesNoted_ = true;
}

} // namespace platform::store
