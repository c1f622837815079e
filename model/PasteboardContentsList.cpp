#include "model/PasteboardContentsList.h"

#include "model/StoredValues.h"

std::string PasteboardContentsList::name() {
    return value("name").asString();
}
void PasteboardContentsList::setName(const std::string& name) {
    setValue("name", name);
}
platform::Image PasteboardContentsList::icon() {
    auto icon = transformable<platform::Image>("icon");
    return icon ? *icon : platform::Image();
}
void PasteboardContentsList::setIcon(const platform::Image& icon) {
    setTransformable("icon",
                     icon.isNull() ? nullptr : std::make_shared<const platform::Image>(icon));
}
platform::Date PasteboardContentsList::creationDate() {
    return value("creationDate").asDate();
}
void PasteboardContentsList::setCreationDate(platform::Date date) {
    setValue("creationDate", date);
}
std::optional<std::string> PasteboardContentsList::keyEquivalent() {
    return optionalString(*this, "keyEquivalent");
}
void PasteboardContentsList::setKeyEquivalent(const std::optional<std::string>& key) {
    setOptional(*this, "keyEquivalent", key);
}
std::int64_t PasteboardContentsList::keyEquivalentModifierMask() {
    return integer("keyEquivalentModifierMask");
}
void PasteboardContentsList::setKeyEquivalentModifierMask(std::int64_t mask) {
    setValue("keyEquivalentModifierMask", mask);
}
std::int64_t PasteboardContentsList::rankInList() {
    return integer("rankInList");
}
void PasteboardContentsList::setRankInList(std::int64_t rank) {
    setValue("rankInList", rank);
}
std::optional<platform::Date> PasteboardContentsList::trashDate() {
    return optionalDate(*this, "trashDate");
}
void PasteboardContentsList::setTrashDate(const std::optional<platform::Date>& date) {
    setOptional(*this, "trashDate", date);
}
