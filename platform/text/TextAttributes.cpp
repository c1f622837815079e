#include "platform/text/TextAttributes.h"

namespace platform {

TextAttributes::TextAttributes(
    std::initializer_list<std::pair<std::string_view, AttributeValue>> values) {
    for (const auto& [name, value] : values)
        set(name, value);
}

const AttributeValue* TextAttributes::find(std::string_view name) const {
    const auto it = values_.find(name);
    return it == values_.end() ? nullptr : &it->second;
}

void TextAttributes::set(std::string_view name, AttributeValue value) {
    const auto it = values_.find(name);
    if (it != values_.end())
        it->second = std::move(value);
    else
        values_.emplace(std::string(name), std::move(value));
}

void TextAttributes::remove(std::string_view name) {
    const auto it = values_.find(name);
    if (it != values_.end()) values_.erase(it);
}

void TextAttributes::merge(const TextAttributes& other) {
    for (const auto& [name, value] : other.values_)
        set(name, value);
}

} // namespace platform
