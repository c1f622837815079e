#include "platform/text/TextAttributes.h"

namespace platform {

TextAttributes::TextAttributes(
    std::initializer_list<std::pair<std::string_view, AttributeValue>> values) {
    for (const auto& [name, value] : values)
        set(name, value);
}

const TextAttributes::Map& TextAttributes::values() const {
    static const Map none;
    return values_ ? *values_ : none;
}

// The values to change: this copy's own, copied first when another copy shares them.
TextAttributes::Map& TextAttributes::mutableValues() {
    if (!values_)
        values_ = std::make_shared<Map>();
    else if (values_.use_count() > 1)
        values_ = std::make_shared<Map>(*values_);
    // Only this copy holds the map now, and it was made non-const.
    return const_cast<Map&>(*values_);
}

const AttributeValue* TextAttributes::find(std::string_view name) const {
    if (!values_) return nullptr;
    const auto it = values_->find(name);
    return it == values_->end() ? nullptr : &it->second;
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
    if (!find(name)) return;
    Map& map = mutableValues();
    map.erase(map.find(name));
    if (map.empty()) values_.reset();
}

void TextAttributes::merge(const TextAttributes& other) {
    if (other.empty()) return;
    if (empty()) {
        values_ = other.values_;
        return;
    }
    for (const auto& [name, value] : other)
        set(name, value);
}

} // namespace platform
