#include "platform/store/ObjectID.h"

#include "platform/store/Entity.h"

namespace platform::store {

const std::string& ObjectID::storeUUID() const {
    static const std::string none;
    return store_ ? store_->uuid : none;
}

std::string ObjectID::uriRepresentation() const {
    if (isNull()) return {};
    // Built in one buffer: the change logger asks it of every object a save wrote.
    constexpr std::string_view scheme = "tovrelle-store://";
    const std::string number = std::to_string(row_ < 0 ? -row_ : row_);
    std::string uri;
    uri.reserve(scheme.size() + store_->uuid.size() + entity_->name().size() + number.size() + 3);
    uri.append(scheme).append(store_->uuid).append(1, '/').append(entity_->name());
    uri.append(1, '/').append(1, row_ < 0 ? 't' : 'p').append(number);
    return uri;
}

bool operator==(const ObjectID& a, const ObjectID& b) {
    if (a.entity_ != b.entity_ || a.row_ != b.row_) return false;
    // Two opens of one file are one store: compare by UUID when the handles differ.
    return a.store_ == b.store_ || (a.store_ && b.store_ && a.store_->uuid == b.store_->uuid);
}

} // namespace platform::store
