/*
 * Copy-on-write attribute sets. Copies share one reference-counted Shared block, and readers use
 * it directly. Every change goes through mutableValues, which first makes the block this copy's
 * own. An empty set has no block, and removing the last attribute frees it again, so empty() stays
 * a null test.
 */
#include "platform/text/TextAttributes.h"

namespace platform {

TextAttributes::TextAttributes(
    std::initializer_list<std::pair<std::string_view, AttributeValue>> values) {
    for (const auto& [name, value] : values)
        set(name, value);
}

void TextAttributes::release() noexcept {
    // acq_rel lets the copy that drops the last reference see every other copy's accesses before
    // it deletes the block.
    if (shared_ && shared_->references.fetch_sub(1, std::memory_order_acq_rel) == 1) delete shared_;
    shared_ = nullptr;
}

const TextAttributes::Map& TextAttributes::values() const {
    static const Map none;
    return shared_ ? shared_->values : none;
}

// The values to change: this copy's own, copied first when another copy shares them.
TextAttributes::Map& TextAttributes::mutableValues() {
    if (!shared_) {
        shared_ = new Shared;
    } else if (shared_->references.load(std::memory_order_acquire) > 1) {
        Shared* own = new Shared;
        own->values = shared_->values;
        release();
        shared_ = own;
    }
    return shared_->values;
}

const AttributeValue* TextAttributes::find(std::string_view name) const {
    if (!shared_) return nullptr;
    const auto it = shared_->values.find(name);
    return it == shared_->values.end() ? nullptr : &it->second;
}

void TextAttributes::set(std::string_view name, AttributeValue value) {
    Map& map = mutableValues();
    const auto it = map.find(name);
    if (it != map.end())
        it->second = std::move(value);
    else
        map.emplace(std::string(name), std::move(value));
}

void TextAttributes::remove(std::string_view name) {
    // Checking first avoids copying a shared block for a name that is absent.
    if (!find(name)) return;
    Map& map = mutableValues();
    map.erase(map.find(name));
    if (map.empty()) release();
}

void TextAttributes::merge(const TextAttributes& other) {
    if (other.empty()) return;
    if (empty()) {
        *this = other;
        return;
    }
    for (const auto& [name, value] : other)
        set(name, value);
}

} // namespace platform
