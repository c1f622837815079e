#include "platform/store/Context.h"

#include "platform/base/ErrorInfo.h"
#include "platform/base/SystemLog.h"
#include "platform/store/FetchBatch.h"
#include "platform/store/FetchPlan.h"
#include "platform/store/FetchRequest.h"
#include "platform/store/ObjectValues.h"
#include "platform/store/SQLiteConnection.h"
#include "platform/store/Store.h"

#include <algorithm>
#include <atomic>
#include <unordered_set>

namespace platform::store {

namespace {

// Temporary ids count down from -1 across the process, so that no two unsaved objects
// share one, whichever context or store made them.
std::int64_t nextTemporaryRow() {
    static std::atomic<std::int64_t> last{0};
    return -(++last);
}

// Reads made as an object is accessed or a relationship prefetched have no caller to take
// an error: they are logged.
void logFailure(const char* what, const ErrorInfo& error) {
    systemLogFormat("Store: %s: %s", what, error.logText().c_str());
}

} // namespace

std::shared_ptr<Context> Context::create(std::shared_ptr<Store> store, ConcurrencyType type,
                                         std::string label) {
    return std::shared_ptr<Context>(new Context(std::move(store), type, std::move(label)));
}

Context::Context(std::shared_ptr<Store> store, ConcurrencyType type, std::string label)
    : store_(std::move(store)), type_(type),
      privateQueue_(type == ConcurrencyType::privateQueue ? DispatchQueue::serial(std::move(label))
                                                          : nullptr),
      registry_(store_->model().entities().size()), inserted_(registry_.size()),
      pendingCount_(registry_.size()) {}

template <class Visit> void Context::forEachRegistered(Visit visit) const {
    auto each = [&](std::int64_t, const RowRegistry::Object& weak) {
        if (auto object = weak.lock()) visit(*object);
    };
    for (const auto& objects : registry_)
        objects.forEach(each);
    for (const auto& objects : inserted_)
        objects.forEach(each);
}

Context::~Context() {
    // Objects may outlive their context: they keep what they hold but do nothing more.
    forEachRegistered([](ManagedObject& object) {
        object.context_ = nullptr;
        object.state_ = ManagedObject::State::clean;
    });
}

DispatchQueue* Context::queue() const {
    if (type_ == ConcurrencyType::confined) return nullptr;
    return privateQueue_ ? privateQueue_.get() : &DispatchQueue::main();
}

void Context::perform(std::function<void()> work) {
    DispatchQueue* own = queue();
    if (!own) {
        work();
        return;
    }
    own->async([weak = weak_from_this(), work = std::move(work)] {
        if (auto self = weak.lock()) work();
    });
}

void Context::performAndWait(const std::function<void()>& work) {
    DispatchQueue* own = queue();
    if (!own || own->isCurrent())
        work();
    else
        own->sync(work);
}

// MARK: Registry

std::shared_ptr<ManagedObject> Context::registered(const Entity& entity, std::int64_t row) const {
    const RowRegistry::Object* found = row < 0 ? inserted_[std::size_t(entity.index())].find(row)
                                               : registry_[std::size_t(entity.index())].find(row);
    return found ? found->lock() : nullptr;
}

std::shared_ptr<ManagedObject> Context::materialize(const Entity& entity, std::int64_t row) {
    if (row < 0) return registered(entity, row); // none when an unsaved object has gone
    RowRegistry::Object& slot = *registry_[std::size_t(entity.index())].tryEmplace(row).first;
    if (auto object = slot.lock()) return object;
    auto object = makeStored(entity, row);
    slot = object;
    if (++registryCount_ > registrySweepAt_) {
        registryCount_ = 0;
        for (auto& objects : registry_) {
            objects.retain(
                [](std::int64_t, const RowRegistry::Object& weak) { return !weak.expired(); });
            registryCount_ += objects.size();
        }
        registrySweepAt_ = std::max<std::size_t>(1024, registryCount_ * 2);
    }
    return object;
}

std::shared_ptr<ManagedObject> Context::makeStored(const Entity& entity, std::int64_t row,
                                                   const ValueLayout* fetched) {
    auto object = fetched ? entity.makeFault(*fetched) : entity.makeObject();
    object->id_ = ObjectID(store_->identity(), &entity, row);
    object->context_ = this;
    return object;
}

void Context::registerObject(const std::shared_ptr<ManagedObject>& object) {
    const std::size_t entity = std::size_t(object->id_.entity()->index());
    if (object->id_.isTemporary()) {
        inserted_[entity].add(object->id_.row(), object);
        return;
    }
    *registry_[entity].tryEmplace(object->id_.row()).first = object;
    ++registryCount_;
}

std::vector<std::shared_ptr<ManagedObject>> Context::registeredObjects() const {
    std::vector<std::shared_ptr<ManagedObject>> objects;
    forEachRegistered([&](ManagedObject& object) {
        if (object.context_ == this) objects.push_back(object.shared_from_this());
    });
    return objects;
}

void Context::unregister(ManagedObject& object) {
    if (registered(*object.id_.entity(), object.id_.row()).get() != &object) return;
    if (object.id_.isTemporary())
        inserted_[std::size_t(object.id_.entity()->index())].remove(object.id_.row());
    else
        registry_[std::size_t(object.id_.entity()->index())].erase(object.id_.row());
}

void Context::kill(ManagedObject& object, bool deleted) {
    setState(object, ManagedObject::State::clean);
    unregister(object);
    object.context_ = nullptr;
    object.deleted_ = object.deleted_ || deleted;
    object.changed_.clear();
    if (deleted) {
        object.dropValues(nullptr);
        object.members_.reset();
        object.didTurnIntoFault();
    }
}

// MARK: Change tracking

void Context::setState(ManagedObject& object, ManagedObject::State state) {
    std::size_t& pending = pendingCount_[std::size_t(object.id_.entity()->index())];
    if (state != ManagedObject::State::clean) object.expandValues(); // a save writes by slot
    if (object.state_ != ManagedObject::State::clean) --pending;
    if (state != ManagedObject::State::clean) ++pending;
    object.state_ = state;
    if (state != ManagedObject::State::clean && !object.listed_) {
        object.listed_ = true;
        changed_.push_back(object.shared_from_this());
    }
}

void Context::markChanged(ManagedObject& object, int index) {
    object.changed_.insert(std::size_t(index));
    if (object.state_ == ManagedObject::State::clean)
        setState(object, ManagedObject::State::updated);
    noteForReport(object);
}

void Context::noteForReport(ManagedObject& object) {
    if (object.reported_ || didChange_.empty()) return;
    object.reported_ = true;
    toReport_.push_back(object.shared_from_this());
    if (!reportScheduled_ && type_ != ConcurrencyType::confined) {
        reportScheduled_ = true;
        perform([this] { processPendingChanges(); });
    }
}

void Context::processPendingChanges() {
    reportScheduled_ = false;
    ObjectChanges changes;
    changes.context = this;
    for (auto& object : std::exchange(toReport_, {})) {
        object->reported_ = false;
        if (object->deleted_)
            changes.deleted.push_back(object);
        else if (object->state_ == ManagedObject::State::inserted)
            changes.inserted.push_back(object);
        else if (object->state_ == ManagedObject::State::updated) {
            changes.changedKeys.push_back(object->changedKeys());
            changes.updated.push_back(object);
        }
    }
    if (!changes.empty()) didChange_.send(changes);
}

bool Context::hasChanges() const {
    return std::any_of(pendingCount_.begin(), pendingCount_.end(),
                       [](std::size_t n) { return n > 0; });
}

bool Context::hasChangesOf(const Entity& entity) const {
    return pendingCount_[std::size_t(entity.index())] > 0;
}

std::vector<std::shared_ptr<ManagedObject>>
Context::changedObjects(ManagedObject::State state) const {
    std::vector<std::shared_ptr<ManagedObject>> objects;
    for (const auto& object : changed_)
        if (object->state_ == state) objects.push_back(object);
    return objects;
}

std::vector<std::shared_ptr<ManagedObject>> Context::insertedObjects() const {
    return changedObjects(ManagedObject::State::inserted);
}
std::vector<std::shared_ptr<ManagedObject>> Context::updatedObjects() const {
    return changedObjects(ManagedObject::State::updated);
}
std::vector<std::shared_ptr<ManagedObject>> Context::deletedObjects() const {
    return changedObjects(ManagedObject::State::deleted);
}

// MARK: Inserting and deleting

std::shared_ptr<ManagedObject> Context::insertObject(const std::string& entityName) {
    const Entity* entity = store_->model().entityNamed(entityName);
    if (!entity) return nullptr;
    auto object = entity->makeObject();
    object->id_ = ObjectID(store_->identity(), entity, nextTemporaryRow());
    object->context_ = this;
    object->fault_ = false;
    if (entity->toManyCount() > 0)
        object->members_ = std::make_unique<ManagedObject::MemberLists>(
            std::size_t(entity->toManyCount()), std::vector<std::int64_t>());
    for (const Attribute& attribute : entity->attributes()) {
        if (attribute.options.initialValue.isNull()) continue;
        object->values().set(attribute.slot, attribute.options.initialValue);
        object->changed_.insert(std::size_t(attribute.slot));
    }
    registerObject(object);
    setState(*object, ManagedObject::State::inserted);
    noteForReport(*object);
    object->awakeFromInsert();
    return object;
}

void Context::deleteObject(const std::shared_ptr<ManagedObject>& object) {
    if (!object || object->context_ != this || object->deleted_ || !object->fireFault()) return;
    object->prepareForDeletion();
    if (object->deleted_ || object->context_ != this) return; // the hook deleted it already
    object->deleted_ = true;
    std::int64_t row = object->id_.row();
    for (const Relationship& relationship : object->id_.entity()->relationships()) {
        bool cascade = relationship.options.deleteRule == DeleteRule::cascade;
        const Relationship* inverse = relationship.inverse;
        if (relationship.toMany) {
            std::vector<std::int64_t>* members = object->members(relationship);
            if (!members) continue;
            for (std::int64_t memberRow : std::vector<std::int64_t>(*members)) {
                auto member = materialize(*relationship.destination, memberRow);
                if (!member) continue;
                if (cascade)
                    deleteObject(member);
                else if (member->fireFault() && member->values().equals(inverse->slot, Value(row)))
                    setPrimitiveToOne(*member, *inverse, nullptr);
            }
            members->clear();
            continue;
        }
        Value target = object->values().get(relationship.slot);
        if (!target.isInteger()) continue;
        auto other = materialize(*relationship.destination, target.asInteger());
        if (!other) continue;
        if (cascade)
            deleteObject(other);
        else if (inverse && inverse->toMany)
            removeMember(*other, *inverse, row);
        else if (inverse && other->fireFault() && other->values().equals(inverse->slot, Value(row)))
            setPrimitiveToOne(*other, *inverse, nullptr);
    }
    if (object->state_ == ManagedObject::State::inserted) {
        noteForReport(*object); // its insertion may have been reported already
        kill(*object, true);    // never stored: nothing to delete from the file
        return;
    }
    setState(*object, ManagedObject::State::deleted);
    noteForReport(*object);
}

// MARK: Relationships

void Context::setPrimitiveToOne(ManagedObject& object, const Relationship& toOne,
                                ManagedObject* target) {
    if (!object.isAlive() || !object.fireFault()) return;
    Value row = target ? Value(target->id_.row()) : Value();
    if (object.values().equals(toOne.slot, row)) return;
    object.willChange(toOne.slot);
    object.values().set(toOne.slot, row);
    markChanged(object, toOne.slot);
    object.didChange(toOne.slot);
}

void Context::removeMember(ManagedObject& owner, const Relationship& toMany, std::int64_t row) {
    if (!owner.isAlive()) return;
    int index = owner.id_.entity()->valueSlotCount() + toMany.slot;
    owner.willChange(index);
    if (auto* list = owner.memberList(toMany.slot); list && *list) std::erase(**list, row);
    markChanged(owner, index);
    owner.didChange(index);
}

void Context::insertMember(ManagedObject& owner, const Relationship& toMany, std::int64_t row,
                           std::size_t position) {
    if (!owner.isAlive()) return;
    int index = owner.id_.entity()->valueSlotCount() + toMany.slot;
    owner.willChange(index);
    // An unread member list stays unread: reading it later finds the member through the
    // changed objects.
    if (auto* list = owner.memberList(toMany.slot); list && *list) {
        std::vector<std::int64_t>& members = **list;
        std::erase(members, row);
        members.insert(members.begin() + std::ptrdiff_t(std::min(position, members.size())), row);
    }
    markChanged(owner, index);
    owner.didChange(index);
}

void Context::setToOne(ManagedObject& object, const Relationship& toOne, ManagedObject* target) {
    Value current = object.values().get(toOne.slot);
    std::int64_t row = object.id_.row();
    if (current == (target ? Value(target->id_.row()) : Value())) return;
    const Relationship* inverse = toOne.inverse;
    if (!inverse) {
        setPrimitiveToOne(object, toOne, target);
        return;
    }
    std::shared_ptr<ManagedObject> previous =
        current.isInteger() ? materialize(*toOne.destination, current.asInteger()) : nullptr;
    if (inverse->toMany) {
        if (previous) removeMember(*previous, *inverse, row);
        setPrimitiveToOne(object, toOne, target);
        if (target) insertMember(*target, *inverse, row, SIZE_MAX);
        return;
    }
    // One to one: the previous partners of both sides lose their link.
    if (previous && previous->fireFault() && previous->values().equals(inverse->slot, Value(row)))
        setPrimitiveToOne(*previous, *inverse, nullptr);
    if (target && target->fireFault()) {
        Value partner = target->values().get(inverse->slot);
        if (partner.isInteger() && partner.asInteger() != row)
            if (auto other = materialize(*object.id_.entity(), partner.asInteger()))
                setPrimitiveToOne(*other, toOne, nullptr);
        setPrimitiveToOne(*target, *inverse, &object);
    }
    setPrimitiveToOne(object, toOne, target);
}

// MARK: Reading

bool Context::loadRow(ManagedObject& object, const PropertySet* keep) {
    if (!keep && object.fault_ && object.batch_) return loadBatch(object);
    object.expandValues();
    std::vector<Value> values;
    ErrorInfo error;
    switch (store_->readRow(*object.id_.entity(), object.id_.row(), values, &error)) {
    case Store::RowResult::found:
        if (keep && !object.fault_) {
            for (std::size_t slot = 0; slot < values.size(); ++slot)
                if (!keep->contains(slot)) object.values().set(int(slot), std::move(values[slot]));
        } else {
            for (std::size_t slot = 0; slot < values.size(); ++slot)
                object.values().set(int(slot), std::move(values[slot]));
        }
        object.fault_ = false;
        object.batch_.reset();
        object.dropValues(keep ? keep : &object.changed_); // member lists and decoded objects
        return true;
    case Store::RowResult::missing:
        rowMissing(object);
        return false;
    default:
        logFailure("an object could not be read", error);
        return false;
    }
}

void Context::rowMissing(ManagedObject& object) {
    systemLogFormat("Store: %s is no longer in the store", object.localID().c_str());
    kill(object, true);
    // The merge of the save that deleted it will no longer find it here: this is its
    // deletion's report.
    noteForReport(object);
}

bool Context::loadBatch(ManagedObject& object) {
    const std::shared_ptr<const FetchBatch> batch = object.batch_;
    const Entity& entity = *object.id_.entity();
    // The batch's faults still here (the object among them), by row.
    std::vector<std::pair<std::int64_t, std::shared_ptr<ManagedObject>>> faults;
    for (std::int64_t row : batch->rows)
        if (auto other = registered(entity, row);
            other && other->fault_ && other->context_ == this && !other->deleted_)
            faults.emplace_back(row, std::move(other));
    std::sort(faults.begin(), faults.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<bool> filled;
    if (!readFaults(entity, faults, batch->rows.size(), filled)) return false;
    for (std::size_t index = 0; index < faults.size(); ++index)
        if (filled[index] && faults[index].second.get() == &object) return true;
    return false;
}

bool Context::readFaults(
    const Entity& entity,
    const std::vector<std::pair<std::int64_t, std::shared_ptr<ManagedObject>>>& faults,
    std::size_t capacity, std::vector<bool>& filled) {
    std::vector<std::int64_t> rows;
    rows.reserve(faults.size());
    for (const auto& fault : faults)
        rows.push_back(fault.first);
    filled.assign(faults.size(), false);
    ErrorInfo error;
    const bool read = store_->readRows(
        entity, rows, capacity,
        [&](std::int64_t row, SQLiteStatement& statement) {
            auto at =
                std::lower_bound(faults.begin(), faults.end(), row,
                                 [](const auto& fault, std::int64_t r) { return fault.first < r; });
            if (at == faults.end() || at->first != row) return;
            ManagedObject& fault = *at->second;
            fault.expandValues();
            store_->readValues(statement, 1, fault.values());
            fault.fault_ = false;
            fault.batch_.reset();
            fault.dropValues(&fault.changed_);
            filled[std::size_t(at - faults.begin())] = true;
        },
        &error);
    if (!read) {
        logFailure("objects could not be read", error);
        return false;
    }
    for (std::size_t index = 0; index < faults.size(); ++index)
        if (!filled[index]) rowMissing(*faults[index].second);
    return true;
}

void Context::fillFaults(const std::vector<std::shared_ptr<ManagedObject>>& objects) {
    std::vector<std::vector<std::pair<std::int64_t, std::shared_ptr<ManagedObject>>>> byEntity(
        registry_.size());
    for (const auto& object : objects)
        if (object && object->fault_ && object->context_ == this && !object->deleted_ &&
            !object->id_.isTemporary())
            byEntity[std::size_t(object->id_.entity()->index())].emplace_back(object->id_.row(),
                                                                              object);
    for (std::size_t index = 0; index < byEntity.size(); ++index) {
        auto& faults = byEntity[index];
        if (faults.empty()) continue;
        std::sort(faults.begin(), faults.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        faults.erase(std::unique(faults.begin(), faults.end(),
                                 [](const auto& a, const auto& b) { return a.first == b.first; }),
                     faults.end());
        const Entity& entity = *faults.front().second->id_.entity();
        constexpr std::size_t capacity = FetchRequest::maxBatchSize;
        std::vector<bool> filled;
        for (std::size_t start = 0; start < faults.size(); start += capacity) {
            const auto end =
                faults.begin() + std::ptrdiff_t(std::min(faults.size(), start + capacity));
            const std::vector<std::pair<std::int64_t, std::shared_ptr<ManagedObject>>> part(
                faults.begin() + std::ptrdiff_t(start), end);
            // A failed read leaves the rest to be read one at a time, as without this.
            if (!readFaults(entity, part, capacity, filled)) return;
        }
    }
}

// The steps of prefetch() after the objects asked for are read: along one key path, level by
// level, the objects a key's relationship reaches from every live object of the level, read
// together (to-one targets in one read per batch of rows, to-many member lists for many owners at
// once), then their rows.
struct Context::Prefetch {
    using Objects = std::vector<std::shared_ptr<ManagedObject>>;
    // Owners of a to-many whose members are not listed yet, by relationship.
    using Unlisted = std::vector<std::pair<const Relationship*, std::vector<ManagedObject*>>>;

    Context& context;
    Objects& along; // receives every live object read along the paths

    // The objects of `objects` that are here, filled and not deleted.
    Objects liveOf(const Objects& objects) const;
    void followPath(Objects level, const std::string& path);
    // The objects `key` leads to from the objects of `level`: to-one targets, then members.
    Objects followKey(const Objects& level, const std::string& key);
    // Adds to `next` the to-one targets `key` names, and answers the owners of the to-manys it
    // names whose member lists are still to be read.
    Unlisted takeTargetsListingOwners(const Objects& level, const std::string& key, Objects& next);
    // Reads the member lists of `owners` in reads of FetchRequest::maxBatchSize owners; after a
    // failed read the rest stay unread (and are read one at a time on use).
    void readMemberLists(const Relationship& toMany, std::vector<ManagedObject*>& owners);
    bool readMemberListsOf(const Relationship& toMany, ManagedObject* const* owners,
                           std::size_t count);
    // Adds to `next` the members of the listed to-manys `key` names.
    void takeMembers(const Objects& level, const std::string& key, Objects& next);
};

std::vector<std::shared_ptr<ManagedObject>>
Context::prefetch(const std::vector<ObjectID>& ids, const std::vector<std::string>& keyPaths,
                  std::vector<std::shared_ptr<ManagedObject>>& along) {
    std::vector<std::shared_ptr<ManagedObject>> objects;
    objects.reserve(ids.size());
    for (const ObjectID& id : ids)
        objects.push_back(objectWithID(id));
    fillFaults(objects);
    Prefetch steps{*this, along};
    for (const std::string& path : keyPaths)
        steps.followPath(steps.liveOf(objects), path);
    for (auto& object : objects)
        if (object && (object->deleted_ || !object->fireFault())) object.reset();
    return objects;
}

Context::Prefetch::Objects Context::Prefetch::liveOf(const Objects& objects) const {
    Objects live;
    for (const auto& object : objects)
        if (object && object->context_ == &context && !object->deleted_ && !object->fault_)
            live.push_back(object);
    return live;
}

void Context::Prefetch::followPath(Objects level, const std::string& path) {
    std::size_t start = 0;
    while (start <= path.size() && !level.empty()) {
        const std::size_t dot = std::min(path.find('.', start), path.size());
        const Objects next = followKey(level, path.substr(start, dot - start));
        start = dot + 1;
        context.fillFaults(next);
        level = liveOf(next);
        along.insert(along.end(), level.begin(), level.end());
    }
}

Context::Prefetch::Objects Context::Prefetch::followKey(const Objects& level,
                                                        const std::string& key) {
    Objects next;
    for (auto& [relationship, owners] : takeTargetsListingOwners(level, key, next))
        readMemberLists(*relationship, owners);
    takeMembers(level, key, next);
    return next;
}

Context::Prefetch::Unlisted Context::Prefetch::takeTargetsListingOwners(const Objects& level,
                                                                        const std::string& key,
                                                                        Objects& next) {
    Unlisted unlisted;
    for (const auto& object : level) {
        const Relationship* relationship = object->id_.entity()->relationshipNamed(key);
        if (!relationship) continue;
        if (!relationship->toMany) {
            object->expandValues();
            const Value target = object->values().get(relationship->slot);
            if (target.isInteger())
                next.push_back(context.materialize(*relationship->destination, target.asInteger()));
            continue;
        }
        const bool listed = object->members_ &&
                            object->members_->size() > std::size_t(relationship->slot) &&
                            (*object->members_)[std::size_t(relationship->slot)];
        // Unsaved members change the lists: those are made one at a time as before.
        if (!listed && object->id_.row() > 0 && !context.hasChangesOf(*relationship->destination)) {
            auto group = std::find_if(unlisted.begin(), unlisted.end(),
                                      [&](const auto& g) { return g.first == relationship; });
            if (group == unlisted.end())
                group = unlisted.insert(unlisted.end(), {relationship, {}});
            group->second.push_back(object.get());
        }
    }
    return unlisted;
}

void Context::Prefetch::readMemberLists(const Relationship& toMany,
                                        std::vector<ManagedObject*>& owners) {
    std::sort(owners.begin(), owners.end(),
              [](const auto* a, const auto* b) { return a->id_.row() < b->id_.row(); });
    owners.erase(std::unique(owners.begin(), owners.end()), owners.end());
    constexpr std::size_t capacity = FetchRequest::maxBatchSize;
    for (std::size_t first = 0; first < owners.size(); first += capacity)
        if (!readMemberListsOf(toMany, owners.data() + first,
                               std::min(owners.size() - first, capacity)))
            return;
}

bool Context::Prefetch::readMemberListsOf(const Relationship& toMany, ManagedObject* const* owners,
                                          std::size_t count) {
    std::vector<std::int64_t> rows;
    std::vector<std::vector<std::int64_t>> members(count);
    for (std::size_t index = 0; index < count; ++index)
        rows.push_back(owners[index]->id_.row());
    ErrorInfo error;
    const bool read = context.store_->readMembersOfOwners(
        toMany, rows, FetchRequest::maxBatchSize,
        [&](std::int64_t owner, std::int64_t member) {
            auto at = std::lower_bound(rows.begin(), rows.end(), owner);
            if (at != rows.end() && *at == owner)
                members[std::size_t(at - rows.begin())].push_back(member);
        },
        &error);
    if (!read) {
        logFailure("a relationship could not be read", error);
        return false;
    }
    for (std::size_t index = 0; index < count; ++index)
        owners[index]->makeMemberLists()[std::size_t(toMany.slot)] = std::move(members[index]);
    return true;
}

void Context::Prefetch::takeMembers(const Objects& level, const std::string& key, Objects& next) {
    for (const auto& object : level) {
        const Relationship* relationship = object->id_.entity()->relationshipNamed(key);
        if (!relationship || !relationship->toMany || !object->members_ ||
            object->members_->size() <= std::size_t(relationship->slot))
            continue;
        const auto& list = (*object->members_)[std::size_t(relationship->slot)];
        if (!list) continue;
        for (std::int64_t row : *list)
            if (auto member = context.materialize(*relationship->destination, row))
                next.push_back(std::move(member));
    }
}

bool Context::peekStoredRow(ManagedObject& object, std::vector<Value>& values) {
    if (!object.fault_ || !object.batch_ || object.context_ != this || object.deleted_)
        return false;
    ErrorInfo error;
    return store_->readRow(*object.id_.entity(), object.id_.row(), values, &error) ==
           Store::RowResult::found;
}

bool Context::loadMembers(ManagedObject& owner, const Relationship& toMany) {
    std::vector<std::int64_t> rows;
    std::int64_t ownerRow = owner.id_.row();
    ErrorInfo error;
    if (ownerRow > 0 && !store_->readMembers(toMany, ownerRow, rows, &error)) {
        logFailure("a relationship could not be read", error);
        return false;
    }
    // Unsaved changes of the members decide over what the file says.
    const Relationship& inverse = *toMany.inverse;
    if (hasChangesOf(*toMany.destination))
        for (const auto& member : changed_) {
            if (member->id_.entity() != toMany.destination ||
                member->state_ == ManagedObject::State::clean || member->fault_)
                continue;
            std::int64_t memberRow = member->id_.row();
            bool belongs =
                !member->deleted_ && member->values().equals(inverse.slot, Value(ownerRow));
            bool listed = std::find(rows.begin(), rows.end(), memberRow) != rows.end();
            if (belongs && !listed) rows.push_back(memberRow);
            if (!belongs && listed) std::erase(rows, memberRow);
        }
    owner.makeMemberLists()[std::size_t(toMany.slot)] = std::move(rows);
    return true;
}

// MARK: Fetching

namespace {

// The rows SQL is asked for. SQL applies the window when it knows the whole order. With
// unsaved changes, each changed object may take the place of one stored row in the window,
// so SQL reads as many rows more from the start, and the window is cut after the changes
// are merged (inMemory).
struct SQLWindow {
    std::size_t limit = 0, offset = 0;
    bool inMemory = false;
};

// The first step of fetchWithPlan(): the window for SQL, given whether unsaved changes of
// the entity are pending and for how many of its objects.
SQLWindow sqlWindow(const FetchPlan& plan, const FetchRequest& request, bool pending,
                    std::size_t pendingCount) {
    SQLWindow window;
    window.inMemory = pending || plan.sortsInMemory();
    if (!plan.sortsInMemory() && request.fetchLimit()) {
        window.limit = pending ? request.fetchOffset() + request.fetchLimit() + pendingCount
                               : request.fetchLimit();
        window.offset = pending ? 0 : request.fetchOffset();
    } else if (!window.inMemory) {
        window.offset = request.fetchOffset();
    }
    return window;
}

// Sorts what the in-memory pass gathered and cuts the request's window from it.
void sortAndCutWindow(std::vector<std::shared_ptr<ManagedObject>>& results, const FetchPlan& plan,
                      const FetchRequest& request) {
    // Stable: a caller's comparator that is not a strict order must not crash the sort.
    std::stable_sort(results.begin(), results.end(),
                     [&](const auto& a, const auto& b) { return plan.compare(*a, *b) < 0; });
    std::size_t start = std::min(request.fetchOffset(), results.size());
    std::size_t end = request.fetchLimit() ? std::min(results.size(), start + request.fetchLimit())
                                           : results.size();
    results = std::vector<std::shared_ptr<ManagedObject>>(results.begin() + std::ptrdiff_t(start),
                                                          results.begin() + std::ptrdiff_t(end));
}

} // namespace

std::vector<std::shared_ptr<ManagedObject>>
Context::fetchWithPlan(const FetchPlan& plan, const FetchRequest& request, bool forCount,
                       std::size_t* total, ErrorInfo* error) {
    std::vector<std::shared_ptr<ManagedObject>> results;
    const Entity& entity = plan.entity();
    bool pending = hasChangesOf(entity);
    if (!pending && forCount) {
        countStoredRows(plan, request, total, error);
        return results;
    }
    const SQLWindow window =
        sqlWindow(plan, request, pending, pendingCount_[std::size_t(entity.index())]);
    // Faults in batches where nothing in memory compares the objects.
    const bool batched = plan.fetchedSlots() && !window.inMemory;
    if (!fetchStoredObjects(plan, request, window.limit, window.offset, batched, results, error))
        return {};
    if (pending) addUnsavedMatches(plan, results);
    if (window.inMemory) sortAndCutWindow(results, plan, request);
    if (forCount) *total = results.size();
    return results;
}

// A count without unsaved changes to merge is SQL's alone; *total stays when it fails.
void Context::countStoredRows(const FetchPlan& plan, const FetchRequest& request,
                              std::size_t* total, ErrorInfo* error) {
    auto count = store_->countRows(plan, error);
    if (!count) return;
    std::size_t left = *count > request.fetchOffset() ? *count - request.fetchOffset() : 0;
    *total = request.fetchLimit() ? std::min(left, request.fetchLimit()) : left;
}

// Runs the plan's SELECT and turns its rows into registered objects, filling faults from the
// row (`batched`: into batches that fill together); changed objects are left out, for
// addUnsavedMatches() to judge on their unsaved values.
bool Context::fetchStoredObjects(const FetchPlan& plan, const FetchRequest& request,
                                 std::size_t limit, std::size_t offset, bool batched,
                                 std::vector<std::shared_ptr<ManagedObject>>& results,
                                 ErrorInfo* error) {
    const Entity& entity = plan.entity();
    std::shared_ptr<FetchBatch> batch;
    auto& objects = registry_[std::size_t(entity.index())];
    // The faults this fetch makes hold only the fetched values (often none), in a layout of
    // their own: most of a long list is never read further.
    std::shared_ptr<const ValueLayout> fetchedLayout;
    std::vector<int> fetchedOrder; // value k of that layout is column k + 1
    if (batched) {
        std::vector<ValueLayout::Kind> kinds;
        for (int slot : *plan.fetchedSlots()) {
            kinds.push_back(entity.valueLayout().kind(slot));
            fetchedOrder.push_back(int(fetchedOrder.size()));
        }
        fetchedLayout = std::make_shared<const ValueLayout>(kinds);
    }
    // Holding no object of the entity, the context need not look each row up: the new
    // objects are registered at the end, in a registry sized once.
    bool fresh = objects.size() == 0;
    // A whole long list: counted first (a count of every row costs next to nothing), so that
    // the result is laid out once instead of copied at each growth.
    if (batched && !limit && !offset && !plan.hasPredicate() && plan.joins().empty())
        if (const auto rows = store_->countRows(plan, nullptr)) results.reserve(*rows);
    bool ok = store_->fetchRows(
        plan, limit, offset, batched ? plan.fetchedSlots().get() : nullptr,
        [&](std::int64_t row, SQLiteStatement& statement) {
            std::shared_ptr<ManagedObject> object;
            if (fresh) {
                object = makeStored(entity, row, fetchedLayout.get());
            } else {
                auto [slot, added] = objects.tryEmplace(row);
                if (!added) object = slot->lock();
                if (!object) {
                    object = makeStored(entity, row, fetchedLayout.get());
                    *slot = object;
                    ++registryCount_;
                }
            }
            if (object->state_ != ManagedObject::State::clean || object->deleted_) return;
            if (object->fault_ && batched) {
                if (!batch || batch->rows.size() == request.fetchBatchSize()) {
                    batch = std::make_shared<FetchBatch>();
                    batch->fetchedSlots = plan.fetchedSlots();
                    batch->fetchedLayout = fetchedLayout;
                    batch->rows.reserve(request.fetchBatchSize());
                }
                batch->rows.push_back(row);
                // One made by this fetch has its layout; any other fault, the entity's.
                const bool made = object->compactValues_ && object->batch_ == nullptr;
                if (!made) object->expandValues();
                store_->readSlots(statement, 1, made ? fetchedOrder : *batch->fetchedSlots,
                                  object->values());
                object->batch_ = batch;
            } else if (object->fault_) {
                object->expandValues();
                store_->readValues(statement, 1, object->values());
                object->fault_ = false;
                object->batch_.reset();
            }
            results.push_back(std::move(object));
        },
        error);
    if (fresh && !results.empty()) {
        // Rows close together (the usual store: few deleted) go in one array by row.
        std::int64_t first = results.front()->id_.row(), last = first;
        for (const auto& object : results) {
            first = std::min(first, object->id_.row());
            last = std::max(last, object->id_.row());
        }
        const std::size_t span = std::size_t(last - first) + 1;
        if (span > results.size() * 2 || !objects.addEmptyRun(first, span))
            objects.reserve(results.size());
        for (const auto& object : results)
            *objects.tryEmplace(object->id_.row()).first = object;
        registryCount_ += results.size();
    }
    return ok;
}

// The objects of the plan's entity with unsaved changes that match it now, whatever their
// stored rows say.
void Context::addUnsavedMatches(const FetchPlan& plan,
                                std::vector<std::shared_ptr<ManagedObject>>& results) {
    for (const auto& object : changed_)
        if (object->id_.entity() == &plan.entity() && !object->deleted_ &&
            object->state_ != ManagedObject::State::clean && plan.matches(*object))
            results.push_back(object);
}

std::vector<std::shared_ptr<ManagedObject>> Context::fetch(const FetchRequest& request,
                                                           ErrorInfo* error) {
    auto plan = FetchPlan::forRequest(store_->model(), request, true, error);
    if (!plan) return {};
    return fetchWithPlan(*plan, request, false, nullptr, error);
}

std::optional<std::size_t> Context::count(const FetchRequest& request, ErrorInfo* error) {
    auto plan = FetchPlan::forRequest(store_->model(), request, false, error);
    if (!plan) return std::nullopt;
    std::size_t total = SIZE_MAX;
    fetchWithPlan(*plan, request, true, &total, error);
    if (total == SIZE_MAX) return std::nullopt;
    return total;
}

bool Context::evaluate(const Predicate& predicate, ManagedObject& object) {
    auto plan = FetchPlan::make(*object.id_.entity(), predicate, {}, nullptr);
    return plan && plan->matches(object);
}

std::shared_ptr<ManagedObject> Context::objectWithID(const ObjectID& id) {
    if (id.isNull() || id.storeUUID() != store_->uuid() ||
        &id.entity()->model() != &store_->model())
        return nullptr;
    return materialize(*id.entity(), id.row());
}

std::shared_ptr<ManagedObject> Context::existingObject(const ObjectID& id, ErrorInfo* error) {
    auto object = objectWithID(id);
    if (object && !object->deleted_ && object->fireFault()) return object;
    ErrorInfo::set(error, storeErrorDomain, std::int64_t(StoreError::noSuchObject),
                   "The object " + id.uriRepresentation() + " does not exist in this store.");
    return nullptr;
}

// MARK: Saving

// What one save() hands from step to step.
struct Context::SaveWork {
    // By entity index: its required attributes (listed when the save first meets the
    // entity) and how many of its objects the save inserts.
    std::vector<std::vector<const Attribute*>> required;
    std::vector<bool> requiredListed;
    std::vector<std::size_t> insertsOf;
    std::size_t insertCount = 0, deleteCount = 0;
    Store::SaveBatch batch;
    // The object of each of batch.updates.
    std::vector<ManagedObject*> updatedBy;
    Store::PermanentRows permanentRows;
    std::vector<std::size_t> vanished;
    std::vector<Store::Dangling> dangling;
    // Objects whose rows another save deleted meanwhile.
    std::unordered_set<ManagedObject*> lost;
};

bool Context::save(ErrorInfo* error) {
    processPendingChanges();
    if (!hasChanges()) return true;
    willSave_.send(*this);
    std::erase_if(changed_, [](const auto& object) {
        bool clean = object->state_ == ManagedObject::State::clean;
        if (clean) object->listed_ = false;
        return clean;
    });
    SaveWork work;
    work.required.resize(registry_.size());
    work.requiredListed.resize(registry_.size(), false);
    work.insertsOf.resize(registry_.size());
    if (!checkRequiredValues(work, error)) return false;
    listSaveBatch(work);
    if (!store_->write(work.batch, work.permanentRows, work.vanished, work.dangling, error))
        return false;
    emptyDanglingReferences(work);
    noteLostObjects(work);
    ObjectChanges saved = settleSavedObjects(work);
    changed_.clear();
    didSave_.send(saved);
    store_->didSave_.send(saved);
    return true;
}

// One pass over the objects checks the required values and counts what the save writes, so
// that its lists are sized once: a save of many objects should not copy them as they grow.
bool Context::checkRequiredValues(SaveWork& work, ErrorInfo* error) {
    for (const auto& object : changed_) {
        if (object->state_ == ManagedObject::State::deleted) {
            ++work.deleteCount;
            continue;
        }
        const Entity& entity = *object->id_.entity();
        const std::size_t index = std::size_t(entity.index());
        if (!work.requiredListed[index]) {
            work.requiredListed[index] = true;
            for (const Attribute& attribute : entity.attributes())
                if (!attribute.options.optional) work.required[index].push_back(&attribute);
        }
        const bool inserted = object->state_ == ManagedObject::State::inserted;
        for (const Attribute* attribute : work.required[index])
            if ((inserted || object->isChanged(attribute->slot)) &&
                object->values().isNull(attribute->slot)) {
                ErrorInfo::set(
                    error, storeErrorDomain, std::int64_t(StoreError::requiredValueMissing),
                    entity.name() + "." + attribute->name + " is required but has no value.");
                return false;
            }
        if (inserted) {
            ++work.insertsOf[index];
            ++work.insertCount;
        }
    }
    return true;
}

// Turns the changed objects into the rows, columns and member orders the store writes.
void Context::listSaveBatch(SaveWork& work) {
    Store::SaveBatch& batch = work.batch;
    batch.inserts.reserve(work.insertCount);
    batch.deletes.reserve(work.deleteCount);
    for (const auto& object : changed_) {
        const Entity& entity = *object->id_.entity();
        if (object->state_ == ManagedObject::State::deleted) {
            batch.deletes.push_back({&entity, object->id_.row()});
            continue;
        }
        if (object->state_ == ManagedObject::State::inserted) {
            batch.inserts.push_back({&entity, object->id_.row(), &object->values()});
        } else {
            std::vector<int> slots;
            for (int slot = 0; slot < entity.valueSlotCount(); ++slot)
                if (object->isChanged(slot)) slots.push_back(slot);
            if (!slots.empty()) {
                batch.updates.push_back(
                    {&entity, object->id_.row(), std::move(slots), &object->values()});
                work.updatedBy.push_back(object.get());
            }
        }
        for (int index = 0; index < entity.toManyCount(); ++index) {
            const Relationship& toMany = *entity.toManyAtSlot(index);
            if (!toMany.isOrdered() || !object->isChanged(entity.valueSlotCount() + index))
                continue;
            if (std::vector<std::int64_t>* members = object->members(toMany))
                batch.orders.push_back({&toMany, members});
        }
    }
}

// The store wrote to-ones that named rows deleted meanwhile as empty; their objects learn it.
void Context::emptyDanglingReferences(const SaveWork& work) {
    if (work.dangling.empty()) return;
    // The object of each of batch.inserts, listed only when a save needs it (rarely).
    std::vector<ManagedObject*> insertedBy;
    for (const auto& object : changed_)
        if (object->state_ == ManagedObject::State::inserted) insertedBy.push_back(object.get());
    for (const Store::Dangling& reference : work.dangling) {
        ManagedObject& object =
            *(reference.inserted ? insertedBy : work.updatedBy)[reference.index];
        systemLogFormat("Store: %s named a deleted object in %s; saved without it",
                        object.localID().c_str(),
                        object.id_.entity()->slotName(reference.slot).c_str());
        object.willChange(reference.slot);
        object.values().setNull(reference.slot);
        object.didChange(reference.slot);
    }
}

// Objects whose rows another save deleted meanwhile: their changes could not be written,
// and settleSavedObjects() lets them die as they have in the store.
void Context::noteLostObjects(SaveWork& work) {
    for (std::size_t index : work.vanished) {
        ManagedObject& object = *work.updatedBy[index];
        std::string keys;
        for (const std::string& key : object.changedKeys())
            keys += (keys.empty() ? "" : ", ") + key;
        systemLogFormat("Store: %s was deleted by another save; its changes (%s) were not saved",
                        object.localID().c_str(), keys.c_str());
        work.lost.insert(&object);
    }
}

// After the write: every changed object takes its permanent row and references, goes back
// to clean (or dies), and the report of the save is gathered.
ObjectChanges Context::settleSavedObjects(const SaveWork& work) {
    const Store::SaveBatch& batch = work.batch;
    const Store::PermanentRows& permanentRows = work.permanentRows;
    auto permanentRow = [&](std::int64_t row) { return row >= 0 ? row : permanentRows.find(row); };
    auto permanent = [&](ManagedObject& object, int slot) {
        const Value value = object.values().get(slot);
        if (!value.isInteger() || value.asInteger() >= 0) return;
        const std::int64_t row = permanentRow(value.asInteger());
        object.values().set(slot, row ? Value(row) : Value());
    };
    ObjectChanges saved;
    saved.context = this;
    saved.inserted.reserve(work.insertCount);
    saved.deleted.reserve(work.deleteCount);
    // The inserted objects move from the unsaved list to the rows the save gave them: the
    // rows of one entity count up in the order of batch.inserts, so they make one run.
    const std::vector<std::size_t>& insertsOf = work.insertsOf;
    std::vector<std::int64_t> firstRow(insertsOf.size(), 0);
    for (std::size_t index = batch.inserts.size(); index-- > 0;)
        firstRow[std::size_t(batch.inserts[index].entity->index())] = permanentRows.inOrder[index];
    std::vector<RowRegistry::Object*> runs(insertsOf.size(), nullptr);
    for (std::size_t entity = 0; entity < insertsOf.size(); ++entity)
        if (insertsOf[entity]) {
            runs[entity] = registry_[entity].addRun(firstRow[entity], insertsOf[entity]);
            if (!runs[entity]) registry_[entity].reserve(insertsOf[entity]);
            inserted_[entity].clear();
            registryCount_ += insertsOf[entity];
        }
    std::size_t inserted = 0; // objects come in the order of batch.inserts
    for (const auto& object : changed_) {
        object->listed_ = false;
        if (object->state_ == ManagedObject::State::deleted) {
            saved.deleted.push_back(object);
            kill(*object, true);
            continue;
        }
        if (object->state_ == ManagedObject::State::inserted) {
            std::int64_t row = permanentRows.inOrder[inserted++];
            const std::size_t entity = std::size_t(object->id_.entity()->index());
            const std::int64_t offset = row - firstRow[entity];
            if (runs[entity] && offset >= 0 && offset < std::int64_t(insertsOf[entity]))
                runs[entity][offset] = object;
            else
                *registry_[entity].tryEmplace(row).first = object;
            object->id_ = ObjectID(store_->identity(), object->id_.entity(), row);
            saved.inserted.push_back(object);
        }
        const bool isLost = !work.lost.empty() && work.lost.contains(object.get());
        if (object->state_ == ManagedObject::State::updated && !isLost) {
            saved.changedKeys.push_back(object->changedKeys());
            saved.updated.push_back(object);
        }
        // A fault holds no unsaved to-one (setting one fires it), and a batched fault's
        // values are only the fetched ones.
        if (!object->fault_)
            for (const Relationship& relationship : object->id_.entity()->relationships())
                if (!relationship.toMany) permanent(*object, relationship.slot);
        if (object->members_)
            for (auto& list : *object->members_)
                if (list)
                    for (auto& row : *list)
                        row = permanentRow(row);
        setState(*object, ManagedObject::State::clean);
        object->changed_.clear();
        if (isLost) {
            noteForReport(*object);
            kill(*object, true);
        }
    }
    return saved;
}

// MARK: Refreshing and merging

void Context::turnIntoFault(ManagedObject& object, const PropertySet* keep) {
    if (keep) {
        if (object.fault_)
            object.dropValues(keep);
        else
            loadRow(object, keep);
        return;
    }
    if (object.state_ == ManagedObject::State::updated)
        setState(object, ManagedObject::State::clean);
    object.changed_.clear();
    object.dropValues(nullptr);
    object.members_.reset();
    object.didTurnIntoFault();
}

void Context::refresh(ManagedObject& object, bool mergeChanges) {
    if (object.context_ != this || object.deleted_ ||
        object.state_ == ManagedObject::State::inserted)
        return;
    PropertySet keep = object.changed_;
    // Dropped changes are changes too, for the object's observers.
    std::vector<int> dropped;
    if (!mergeChanges) keep.forEach([&](std::size_t index) { dropped.push_back(int(index)); });
    refreshNotifying(object, mergeChanges && object.hasChanges() ? &keep : nullptr, dropped);
}

void Context::refreshNotifying(ManagedObject& object, const PropertySet* keep,
                               const std::vector<int>& changed) {
    if (!object.hasObservers()) {
        turnIntoFault(object, keep);
        return;
    }
    for (int index : changed)
        object.willChange(index);
    turnIntoFault(object, keep);
    for (int index : changed)
        object.didChange(index);
}

void Context::reset() {
    forEachRegistered([&](ManagedObject& object) {
        if (object.state_ != ManagedObject::State::clean)
            setState(object, ManagedObject::State::clean);
        object.context_ = nullptr;
        object.changed_.clear();
    });
    for (auto& objects : registry_)
        objects.clear();
    for (auto& objects : inserted_)
        objects.clear();
    for (const auto& object : changed_)
        object->listed_ = false;
    changed_.clear();
    toReport_.clear();
    registryCount_ = 0;
}

void Context::followDeleteRules(ManagedObject& object) {
    // The saving context followed the rules for what was saved; here only unsaved changes
    // can still name the object, and member lists read before may still list it.
    const std::int64_t row = object.id_.row();
    for (const Relationship& relationship : object.id_.entity()->relationships()) {
        const Relationship* inverse = relationship.inverse;
        if (!inverse) continue;
        const bool cascade = relationship.options.deleteRule == DeleteRule::cascade;
        if (!inverse->toMany) {
            std::vector<std::shared_ptr<ManagedObject>> naming;
            for (const auto& other : changed_)
                if (other->id_.entity() == relationship.destination && !other->deleted_ &&
                    !other->fault_ && other->context_ == this && other->isChanged(inverse->slot) &&
                    other->values().equals(inverse->slot, Value(row)))
                    naming.push_back(other);
            for (const auto& other : naming)
                if (cascade)
                    deleteObject(other);
                else
                    setPrimitiveToOne(*other, *inverse, nullptr);
        } else if (!relationship.toMany && !object.fault_) {
            const Value target = object.values().get(relationship.slot);
            if (!target.isInteger()) continue;
            auto owner = registered(*relationship.destination, target.asInteger());
            if (auto* list = owner ? owner->memberList(inverse->slot) : nullptr; list && *list)
                std::erase(**list, row);
        }
    }
}

void Context::mergeChanges(const ObjectChanges& didSave) {
    if (didSave.context == this) return;
    processPendingChanges();
    ObjectChanges merged;
    merged.context = this;
    auto local =
        [&](const std::shared_ptr<ManagedObject>& other) -> std::shared_ptr<ManagedObject> {
        const ObjectID& id = other->objectID();
        if (id.storeUUID() != store_->uuid() || &id.entity()->model() != &store_->model())
            return nullptr;
        auto object = registered(*id.entity(), id.row());
        return object && object->context_ == this ? object : nullptr;
    };

    // Every hook runs before any object dies, so that each can still read its neighbours.
    std::vector<std::shared_ptr<ManagedObject>> dying;
    for (const auto& other : didSave.deleted)
        if (auto object = local(other)) dying.push_back(std::move(object));
    for (const auto& object : dying)
        if (object->fault_) { // its row is gone: hooks find it empty
            object->expandValues();
            object->values().clear();
            object->fault_ = false;
            object->batch_.reset();
        }
    for (const auto& object : dying)
        if (!object->deleted_ && object->context_ == this) object->prepareForDeletion();
    for (const auto& object : dying)
        if (object->context_ == this) followDeleteRules(*object);
    for (const auto& object : dying) {
        if (object->context_ != this) continue;
        // One deleted here (before the merge, or by a hook) is reported by its own round.
        bool reportedElsewhere = object->deleted_;
        kill(*object, true);
        if (!reportedElsewhere) merged.deleted.push_back(object);
    }
    // What the hooks did to the objects reported here needs no second report.
    for (const auto& object : merged.deleted)
        if (object->reported_) {
            object->reported_ = false;
            std::erase(toReport_, object);
        }

    for (std::size_t index = 0; index < didSave.updated.size(); ++index)
        if (auto object = local(didSave.updated[index])) {
            PropertySet keep = object->changed_;
            std::vector<int> changed;
            if (object->hasObservers())
                for (const std::string& key : didSave.changedKeys[index])
                    if (int property = object->propertyIndex(key); property >= 0)
                        changed.push_back(property);
            refreshNotifying(*object, object->hasChanges() ? &keep : nullptr, changed);
            merged.updated.push_back(object);
            merged.changedKeys.push_back(didSave.changedKeys[index]);
        }
    if (!didChange_.empty())
        for (const auto& other : didSave.inserted)
            if (auto object = objectWithID(other->objectID())) merged.inserted.push_back(object);
    if (!merged.empty()) didChange_.send(merged);
}

ObserverToken Context::addWillSaveObserver(std::function<void(Context&)> observer) {
    return willSave_.add(std::move(observer));
}

ObserverToken Context::addDidSaveObserver(std::function<void(const ObjectChanges&)> observer) {
    return didSave_.add(std::move(observer));
}

ObserverToken
Context::addObjectsDidChangeObserver(std::function<void(const ObjectChanges&)> observer) {
    return didChange_.add(std::move(observer));
}

} // namespace platform::store
