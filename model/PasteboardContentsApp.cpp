/*
 * Keeps an application's name, bundle identifier, icon, blacklist flag and trash date as named
 * values of a store object, and finds or makes such records in a context. Every lookup goes
 * through firstApplication, which fetches at most one match for a predicate. The findOrCreate
 * methods try the bundle identifier first, then a name match among records without an identifier,
 * and only then call createWithName. A found record still named "(App...)" takes the caller's name
 * when that is non-empty. deleteUnusedAppsInMOC removes records that are not blacklisted and have
 * no entries, then saves.
 */
#include "model/PasteboardContentsApp.h"

#include "foundation/files/FileManagerExtras.h"
#include "foundation/ui_support/ImageExtras.h"
#include "model/StoredValues.h"
#include "platform/base/ErrorInfo.h"
#include "platform/desktop/IconTheme.h"
#include "platform/store/Context.h"
#include "platform/store/FetchRequest.h"
#include "platform/store/Predicate.h"

using platform::store::Context;
using platform::store::FetchRequest;
using platform::store::key;
using platform::store::Predicate;

namespace {

// Applications' icons are kept this many pixels square (rows draw them a little smaller).
constexpr int appIconSide = 20;

std::shared_ptr<PasteboardContentsApp> firstApplication(const Predicate& predicate,
                                                        Context& context) {
    auto found = context.fetch<PasteboardContentsApp>(
        FetchRequest::forEntity(PasteboardContentsApp::entityName).where(predicate).limit(1));
    // No sort order is set, so when several records match, which one comes back is up to the
    // fetch.
    return found.empty() ? nullptr : found.front();
}

} // namespace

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
    // A missing stored icon gives a default Image, which callers test with isNull().
    return icon ? *icon : platform::Image();
}
void PasteboardContentsApp::setIcon(const platform::Image& icon) {
    // A null image clears the stored value rather than storing an empty image.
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

std::shared_ptr<PasteboardContentsApp>
PasteboardContentsApp::createWithName(const std::string& name,
                                      const std::optional<std::string>& bundleID,
                                      const platform::Image& icon, Context& context) {
    auto app = context.insert<PasteboardContentsApp>(entityName);
    // A failed insert gives null, and the findOrCreate methods pass that on to their callers.
    if (!app) return nullptr;
    app->setName(name);
    app->setBundleID(bundleID);
    // Set explicitly so that a new record never has a nil flag; the trash date stays unset.
    app->setBlacklisted(false);
    // A null icon leaves the field unset, so icon() later returns a null image.
    if (!icon.isNull()) app->setIcon(OV::imageWithinSize(icon, {appIconSide, appIconSide}));
    return app;
}

std::shared_ptr<PasteboardContentsApp> PasteboardContentsApp::cloneInMOC(Context& context) {
    auto clone = context.insert<PasteboardContentsApp>(entityName);
    // When the insert fails, null is returned and nothing is copied.
    if (clone) clone->setPropertiesFrom(*this);
    return clone;
}

void PasteboardContentsApp::setPropertiesFrom(PasteboardContentsApp& other) {
    setName(other.name());
    setBundleID(other.bundleID());
    setBlacklisted(other.blacklisted());
    setTrashDate(other.trashDate());
    if (!OV::hasSameTIFFDataAs(icon(), other.icon())) setIcon(other.icon());
}

std::shared_ptr<PasteboardContentsApp>
PasteboardContentsApp::applicationNamed(const std::string& name, Context& context) {
    return firstApplication(key("name") == name, context);
}

std::shared_ptr<PasteboardContentsApp>
PasteboardContentsApp::applicationWithBundleID(const std::string& bundleID, Context& context) {
    return firstApplication(key("bundleID") == bundleID, context);
}

std::shared_ptr<PasteboardContentsApp> PasteboardContentsApp::applicationWithName(
    const std::string& name, const std::optional<std::string>& bundleID, Context& context) {
    // With no identifier the test is isNil, so ("Mail", none) never matches a record ("Mail",
    // "x").
    return firstApplication(key("name") == name &&
                                (bundleID ? key("bundleID") == *bundleID : key("bundleID").isNil()),
                            context);
}

std::shared_ptr<PasteboardContentsApp>
PasteboardContentsApp::findOrCreateApplication(const std::string& name,
                                               const std::optional<std::string>& bundleID,
                                               const platform::Image& icon, Context& context) {
    // Without an identifier, every application would match every other one that lacks it.
    if (bundleID && !bundleID->empty())
        return findOrCreateApplication(name, *bundleID, applicationWithBundleID(*bundleID, context),
                                       icon, context);
    // Here an empty identifier is treated like none. For example, name "Editor" returns the first
    // record named "Editor" whose bundleID is nil, and records that have an identifier are never
    // matched.
    if (auto found = applicationWithName(name, std::nullopt, context)) {
        // The non-empty check keeps a placeholder's name rather than blanking it.
        if (found->name() == "(App...)" && !name.empty()) found->setName(name);
        return found;
    }
    // std::nullopt is passed, so a caller's "" is stored as no identifier.
    return createWithName(name, std::nullopt, icon, context);
}

std::shared_ptr<PasteboardContentsApp>
PasteboardContentsApp::findOrCreateApplication(const std::string& name, const std::string& bundleID,
                                               std::shared_ptr<PasteboardContentsApp> stored,
                                               const platform::Image& icon, Context& context) {
    // A placeholder sync made for a program whose own record has not come yet.
    if (stored && stored->name() == "(App...)" && !name.empty()) stored->setName(name);
    // The record found keeps its own icon; `icon` is used only when a new record is made.
    if (stored) return stored;
    return createWithName(name, bundleID, icon, context);
}

std::shared_ptr<PasteboardContentsApp>
PasteboardContentsApp::findOrCreateApplicationAtURL(const platform::URL& url, Context& context) {
    // Read here, on the caller's thread, as the entry itself is.
    platform::Image icon;
    // If either the icon name or the theme lookup fails, `icon` stays null and the search goes on
    // without it.
    if (const auto iconName = OV::appIconName(url))
        if (const auto bytes = platform::IconTheme::shared()->iconData(*iconName, appIconSide))
            icon = platform::Image::decode(*bytes);
    // desktopEntryID may be empty or absent; either way the lookup falls back to the name.
    auto application =
        findOrCreateApplication(OV::appName(url), OV::desktopEntryID(url), icon, context);
    // A record found without an icon takes this one, while one that already has an icon keeps it.
    if (application && application->icon().isNull() && !icon.isNull())
        application->setIcon(OV::imageWithinSize(icon, {appIconSide, appIconSide}));
    return application;
}

std::shared_ptr<PasteboardContentsApp> PasteboardContentsApp::findOrCreateWithName(
    const std::string& name, const std::optional<std::string>& bundleID, Context& context) {
    // Unlike findOrCreateApplication, an empty identifier is matched literally, no placeholder is
    // renamed, and a new record gets no icon.
    if (auto found = applicationWithName(name, bundleID, context)) return found;
    return createWithName(name, bundleID, platform::Image(), context);
}

void PasteboardContentsApp::deleteUnusedAppsInMOC(Context& context) {
    platform::ErrorInfo error;
    // "not blacklisted" rather than "== NO", so that applications stored without the flag
    // are found too.
    auto unused =
        context.fetch(FetchRequest::forEntity(entityName)
                          .where(!(key("blacklisted") == true) && key("entries").count() == 0),
                      &error);
    // A failed fetch, shown by a non-empty error domain, returns without deleting or saving.
    if (!error.domain.empty()) return;
    for (const auto& app : unused)
        context.deleteObject(app);
    // This save runs even when nothing was deleted.
    context.save();
}

std::string PasteboardContentsApp::userDescription() {
    std::string description = "App object";
    // A name that is not stored as a string, such as a nil one, leaves just "App object".
    if (auto stored = value("name"); stored.isString())
        description += " '" + stored.asString() + "'";
    return description;
}
