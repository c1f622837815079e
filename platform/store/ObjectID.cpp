#include "platform/store/ObjectID.h"

#include "platform/store/Entity.h"

namespace platform::store {

const std::string& ObjectID::storeUUID() const {
    static const std::string none;
    return store_ ? store_->uuid : none;
}

std::string ObjectID::uriRepresentation() const {
    if (isNull()) return {};
    return "tovrelle-store://" + store_->uuid + "/" + entity_->name() + "/" +
           (row_ < 0 ? "t" + std::to_string(-row_) : "p" + std::to_string(row_));
}

bool operator==(const ObjectID& a, const ObjectID& b) {
    if (a.entity_ != b.entity_ || a.row_ != b.row_) return false;
    // Two opens of one file are one store: compare by UUID when the handles differ.
    return a.store_ == b.store_ || (a.store_ && b.store_ && a.store_->uuid == b.store_->uuid);
}

} // namespace platform::store
