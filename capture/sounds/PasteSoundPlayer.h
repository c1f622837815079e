#pragma once

#include "foundation/ui_support/SoundPlayer.h"
#include "model/POEventer.h"

#include <memory>

// The sound of a paste: "Pop.wav" under the settings "PasteSoundEnabled" and
// "PasteSoundVolume", at up to 5.0, once per paste step ("BeforePastingPOs").
class PasteSoundPlayer final : public SoundPlayer {
public:
    // Null when the sound file can't be loaded (logged).
    static std::shared_ptr<PasteSoundPlayer>
    create(const std::string& fileName, float maxSoundVolume,
           std::shared_ptr<platform::UserDefaults> defaults, const std::string& keyPrefix,
           const std::string& resourceFolder,
           platform::DispatchQueue& playQueue = platform::DispatchQueue::global());

    POEventer* poEventer() const { return poEventer_.get(); }

private:
    PasteSoundPlayer() = default;

    std::unique_ptr<POEventer> poEventer_;
};

// The program's paste sound, in `defaults`.
std::shared_ptr<PasteSoundPlayer>
makePasteSoundPlayer(std::shared_ptr<platform::UserDefaults> defaults,
                     platform::DispatchQueue& playQueue = platform::DispatchQueue::global());

// The folder of the program's own sounds (made at build time, installed with the program):
// "sounds" in its files' folder (platform/base/ProgramFiles.h).
std::string programSoundsFolder();
