#include "model/PasteboardContentsItemsWrapper.h"

#include "model/PasteboardContentsItem.h"
#include "model/StoredValues.h"

std::vector<std::shared_ptr<PasteboardContentsItem>> PasteboardContentsItemsWrapper::items() {
    std::vector<std::shared_ptr<PasteboardContentsItem>> items;
    for (auto& object : objects("items"))
        if (auto item = std::dynamic_pointer_cast<PasteboardContentsItem>(object))
            items.push_back(std::move(item));
    return items;
}
std::optional<std::string> PasteboardContentsItemsWrapper::string() {
    return optionalString(*this, "string");
}
void PasteboardContentsItemsWrapper::setString(const std::optional<std::string>& string) {
    setOptional(*this, "string", string);
}
std::uint64_t PasteboardContentsItemsWrapper::kinds() {
    return unsignedInteger("kinds");
}
void PasteboardContentsItemsWrapper::setKinds(std::uint64_t kinds) {
    setUnsignedInteger("kinds", kinds);
}
std::uint64_t PasteboardContentsItemsWrapper::crc64() {
    return unsignedInteger("crc64");
}
void PasteboardContentsItemsWrapper::setCrc64(std::uint64_t crc64) {
    setUnsignedInteger("crc64", crc64);
}
