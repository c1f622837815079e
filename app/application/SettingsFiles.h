#pragma once

namespace platform {
class UserDefaults;

class RunLoop;
} // namespace platform

// How the program keeps its settings file and its state file (see UserDefaults.h): which
// keys are state rather than settings, which keys earlier versions named otherwise, and
// that an edit of the settings file by hand takes effect at once.
//
// Call it on the standard defaults before anything reads them; close them at quit:
//
//     openSettingsFiles(platform::UserDefaults::standard(), platform::RunLoop::main());
//     ...
//     closeSettingsFiles(platform::UserDefaults::standard());
void openSettingsFiles(platform::UserDefaults& defaults, platform::RunLoop& loop);
// Stops watching and writes the state that waits for its batch.
void closeSettingsFiles(platform::UserDefaults& defaults);

// The same without the loop: the keys' places and names only (tests, tools).
void registerStateAndRenamedKeys(platform::UserDefaults& defaults);

// State waits this long for the changes that follow it before it is written.
inline constexpr double stateWriteInterval = 2.0;
