#pragma once

#include "foundation/ui_support/SoundPlayer.h"
#include "model/POEventer.h"

#include <memory>

// The sound of a clipping taken into the queue: "StaplePaper.wav" under the settings
// "CopySoundEnabled" and "CopySoundVolume", at up to 1.0. When it plays at copy events,
// it sounds just before a new clipping is added ("BeforeAddingPOs") and when a copy turns
// out to duplicate a stored clipping ("BeforeDuplicatingPOs"), unless
// suppressesSoundOnDuplicatedCopy.
class CopySoundPlayer final : public SoundPlayer {
public:
    // Null when the sound file can't be loaded (logged).
    static std::shared_ptr<CopySoundPlayer>
    create(const std::string& fileName, float maxSoundVolume,
           std::shared_ptr<platform::UserDefaults> defaults, const std::string& keyPrefix,
           bool playsAtCopyEvents, const std::string& resourceFolder,
           platform::DispatchQueue& playQueue = platform::DispatchQueue::global());

    bool suppressesSoundOnDuplicatedCopy() const { return suppressesSoundOnDuplicatedCopy_; }
    void setSuppressesSoundOnDuplicatedCopy(bool suppresses) {
        suppressesSoundOnDuplicatedCopy_ = suppresses;
    }
    // Null when it does not play at copy events.
    POEventer* poEventer() const { return poEventer_.get(); }

private:
    CopySoundPlayer() = default;

    bool suppressesSoundOnDuplicatedCopy_ = false;
    std::unique_ptr<POEventer> poEventer_;
};

// The program's copy sound, in `defaults`, playing at copy events.
std::shared_ptr<CopySoundPlayer>
makeCopySoundPlayer(std::shared_ptr<platform::UserDefaults> defaults,
                    platform::DispatchQueue& playQueue = platform::DispatchQueue::global());
