#pragma once

#include "platform/base/ValueTransformer.h"

#include <QString>
#include <memory>

namespace platform {
class UserDefaults;
} // namespace platform

class PreferencesTabVC;
namespace platform::store {
class Context;
}

// The tabs of the preferences window that only show settings, each control bound to its
// key (BoundPrefsTabVC.h). The general tab is GeneralPrefsTabVC.h.

// What is recorded: duplicates, empty and generated contents, link previews, and the
// blacklists: the content types never read, and, given the store's main context, the
// applications never recorded from.
std::unique_ptr<PreferencesTabVC>
makeRecordingPrefsTab(std::shared_ptr<platform::UserDefaults> defaults,
                      std::shared_ptr<platform::store::Context> context = nullptr);
// How clippings are transformed on their way out, and the pauses of a batch.
std::unique_ptr<PreferencesTabVC>
makePastingPrefsTab(std::shared_ptr<platform::UserDefaults> defaults);
// Paste keys and delays by application, and how the focus goes back to them.
std::unique_ptr<PreferencesTabVC>
makeApplicationsPrefsTab(std::shared_ptr<platform::UserDefaults> defaults);
// The copy and paste sounds.
std::unique_ptr<PreferencesTabVC>
makeSoundsPrefsTab(std::shared_ptr<platform::UserDefaults> defaults);
// The sync switch and the sync server.
std::unique_ptr<PreferencesTabVC>
makeSyncPrefsTab(std::shared_ptr<platform::UserDefaults> defaults);

// Content types as the preferences show them: by the MIME type (or X atom) under which they
// travel on the clipboard, with their readable name where known ("image/png (PNG image)").
QString contentTypeTitle(const std::string& type);
// The type of a title as above, or of a bare MIME type or atom the user typed: the declared
// type of that MIME type, else the target itself (the type the clipboard reads it as); ""
// for an empty title.
std::string contentTypeOfTitle(const QString& title);
// A list of content types (the setting `key` of `defaults`) shown as titles. Other systems'
// private identifiers ("com.microsoft.…", "dyn.…") can't come from this desktop's clipboard:
// they are not shown, and are kept when the user edits the list.
std::shared_ptr<const platform::ValueTransformer>
contentTypesAsTitles(std::shared_ptr<platform::UserDefaults> defaults, std::string key);
