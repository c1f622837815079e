#pragma once

#include "platform/store/Entity.h"

#include <deque>
#include <memory>
#include <string>

namespace platform {
struct ErrorInfo;
} // namespace platform

namespace platform::store {

// The schema of a store: its entities and a version number. Build it once at start-up,
// finalize it, and hand the same model to every Store that opens a file of that schema:
//
//     auto model = store::Model::create(3);
//     model->addEntity("PasteboardContentsList").attribute("name", AttributeType::string)
//          .toMany("entries", "PasteboardContents", "list", RelationshipOptions().ordered());
//     ...
//     if (!model->finalize(&error)) ...   // resolves relationships, checks names
//
// The version is written into each store file. A file of a lower version is brought up to
// this model by adding what is missing (tables, columns, indexes): new attributes and
// relationships must be optional or carry a default. A file of a higher version is
// refused, untouched, so that an older program never damages a newer file.
//
// After finalize() a model is immutable and may be shared by any number of stores and
// threads.
class Model {
public:
    static std::shared_ptr<Model> create(int version);

    Entity& addEntity(std::string name);

    // Resolves every relationship (destination and inverse), checks names and the
    // storage rules of Relationship.h, and numbers the value slots. False with *error
    // describing the first problem.
    bool finalize(ErrorInfo* error);
    bool isFinalized() const { return finalized_; }

    int version() const { return version_; }
    const std::deque<Entity>& entities() const { return entities_; }
    const Entity* entityNamed(const std::string& name) const;

private:
    explicit Model(int version) : version_(version) {}

    int version_;
    bool finalized_ = false;
    std::deque<Entity> entities_;
};

} // namespace platform::store
