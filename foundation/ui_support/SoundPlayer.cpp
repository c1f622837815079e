/*
 * Loads one sound file and plays it on a dispatch queue when the user defaults say it is enabled.
 * Two prefixed keys hold the settings and are read on every play. create builds the object through
 * the protected constructor and initWithFileName, and hands back null when loading fails.
 * playIfEnabled sets the volume on the caller's thread and queues only the start of the sound.
 */
#include "foundation/ui_support/SoundPlayer.h"

#include "foundation/runtime/Log.h"
#include "platform/base/ErrorInfo.h"
#include "platform/base/UserDefaults.h"
#include "platform/base/Value.h"

#include <utility>

// Built with new because the constructor is protected.
std::shared_ptr<SoundPlayer> SoundPlayer::create(const std::string& fileName, float maxSoundVolume,
                                                 std::shared_ptr<platform::UserDefaults> defaults,
                                                 const std::string& keyPrefix,
                                                 const std::string& resourceFolder,
                                                 platform::DispatchQueue& playQueue) {
    std::shared_ptr<SoundPlayer> player(new SoundPlayer());
    if (!player->initWithFileName(fileName, maxSoundVolume, std::move(defaults), keyPrefix,
                                  resourceFolder, playQueue))
        return nullptr;
    return player;
}

bool SoundPlayer::initWithFileName(const std::string& fileName, float maxSoundVolume,
                                   std::shared_ptr<platform::UserDefaults> defaults,
                                   const std::string& keyPrefix, const std::string& resourceFolder,
                                   platform::DispatchQueue& playQueue) {
    // The resource is found by its name and extension, as a bundle finds one.
    const std::string path = resourceFolder + "/" + fileName;
    platform::ErrorInfo error;
    player_ = platform::SoundOutput::shared()->load(path, &error);
    if (!player_) {
        OV::logMessage("Error creating SoundPlayer from '%s': %s", path.c_str(),
                       error.logText().c_str());
        return false;
    }
    maxVolume_ = maxSoundVolume;
    defaults_ = std::move(defaults);
    enabledKey_ = keyPrefix + "Enabled";
    volumeKey_ = keyPrefix + "Volume";
    playQueue_ = &playQueue;
    // Gives both keys values to read before the user has stored any.
    defaults_->registerDefaults({{enabledKey_, false}, {volumeKey_, 0.5}});
    return true;
}

bool SoundPlayer::enabled() const {
    return defaults_->boolForKey(enabledKey_);
}

void SoundPlayer::setEnabled(bool enabled) {
    defaults_->set(enabledKey_, enabled);
}

float SoundPlayer::volume() const {
    return defaults_->floatForKey(volumeKey_);
}

void SoundPlayer::setVolume(float volume) {
    defaults_->set(volumeKey_, double(volume));
}

void SoundPlayer::playIfEnabled() {
    if (!enabled()) return;
    // A stored 0.2 with a maxVolume_ of 5 plays at 1.0.
    player_->setVolume(volume() * maxVolume_);
    isPlayingDelayed_ = true;
    // shared_from_this works because create hands out a shared_ptr. The capture keeps the player
    // alive until the queued block has run, and the flag is atomic because that block clears it on
    // the queue's thread.
    playQueue_->async([self = shared_from_this()] {
        self->player_->play();
        self->isPlayingDelayed_ = false;
    });
}

// A value of 0 stores volume 0 and switches the sound off; 0.3 stores 0.3 and switches it on.
void SoundPlayer::setStatusBySlider(float value) {
    setVolume(value);
    setEnabled(value > 0);
}
