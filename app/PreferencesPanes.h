#pragma once

#include "platform/base/UserDefaults.h"

#include <memory>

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
