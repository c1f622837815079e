#include "model/PasteboardContentsApp.h"

#include "model/StoredValues.h"

std::string PasteboardContentsApp::name() {
    return value("name").asString();
}
void PasteboardContentsApp::setName(const std::string& name) {
    setValue("name", name);
}
std::optional<std::string> PasteboardContentsApp::bundleID() {
    return optionalString(*this, "bundleID");
}
void PasteboardContentsApp::setBundleID(const std::optional<std::string>& bundleID) {
    setOptional(*this, "bundleID", bundleID);
}
platform::Image PasteboardContentsApp::icon() {
    auto icon = transformable<platform::Image>("icon");
    return icon ? *icon : platform::Image();
}
void PasteboardContentsApp::setIcon(const platform::Image& icon) {
    setTransformable("icon",
                     icon.isNull() ? nullptr : std::make_shared<const platform::Image>(icon));
}
bool PasteboardContentsApp::blacklisted() {
    return value("blacklisted").asBool();
}
void PasteboardContentsApp::setBlacklisted(bool blacklisted) {
    setValue("blacklisted", blacklisted);
}
std::optional<platform::Date> PasteboardContentsApp::trashDate() {
    return optionalDate(*this, "trashDate");
}
void PasteboardContentsApp::setTrashDate(const std::optional<platform::Date>& date) {
    setOptional(*this, "trashDate", date);
}
