#pragma once

#include "platform/base/DispatchQueue.h"
#include "platform/desktop/SoundOutput.h"

#include <atomic>
#include <memory>
#include <string>

namespace platform {
class UserDefaults;
} // namespace platform

// One short sound effect of the program, switched on or off and set in loudness by two
// user defaults under a key prefix of the owner's choosing: "<prefix>Enabled" (registered
// NO) and "<prefix>Volume" (registered 0.5). The settings are read at every play, so a
// change in the preferences counts from the next sound on.
//
//     auto player = SoundPlayer::create("Pop.wav", 5.0f, defaults, "PasteSound", folder);
//     player->playIfEnabled();   // at 0.5 × 5.0 = 2.5 unless switched off
//
// The sound is the file of that name in `resourceFolder`, played through
// platform::SoundOutput::shared(). playIfEnabled() sets the volume on the calling thread
// and hands the start of the sound to `playQueue` (the global queue unless told
// otherwise); the caller never waits for the sound. Subclasses (the copy and paste
// sounds) add when to play.
class SoundPlayer : public std::enable_shared_from_this<SoundPlayer> {
public:
    // Null when the file can't be loaded, after logging "Error creating SoundPlayer from
    // '<path>': <error>".
    static std::shared_ptr<SoundPlayer>
    create(const std::string& fileName, float maxSoundVolume,
           std::shared_ptr<platform::UserDefaults> defaults, const std::string& keyPrefix,
           const std::string& resourceFolder,
           platform::DispatchQueue& playQueue = platform::DispatchQueue::global());
    virtual ~SoundPlayer() = default;
    SoundPlayer(const SoundPlayer&) = delete;
    SoundPlayer& operator=(const SoundPlayer&) = delete;

    // Carried for the owner; nothing reads it.
    bool abortsPlayingInBackground() const { return abortsPlayingInBackground_; }
    void setAbortsPlayingInBackground(bool aborts) { abortsPlayingInBackground_ = aborts; }
    // From the hand-over of a play to the play queue until the sound has been started.
    bool isPlayingDelayed() const { return isPlayingDelayed_; }
    // What the stored volume is multiplied by before it reaches the sound.
    float maxVolume() const { return maxVolume_; }
    void setMaxVolume(float maxVolume) { maxVolume_ = maxVolume; }

    const std::shared_ptr<platform::SoundOutput::Sound>& player() const { return player_; }
    const std::shared_ptr<platform::UserDefaults>& userDefaults() const { return defaults_; }
    const std::string& enabledKey() const { return enabledKey_; }
    const std::string& volumeKey() const { return volumeKey_; }

    bool enabled() const;
    void setEnabled(bool enabled);
    float volume() const;
    void setVolume(float volume);

    // Plays at volume × maxVolume when enabled; does nothing otherwise.
    void playIfEnabled();
    // The settings slider's action: the value becomes the volume, and the sound is on
    // above 0 and off at 0.
    void setStatusBySlider(float value);

protected:
    SoundPlayer() = default;
    // The work of create(), for subclasses made with their own factories: false (logged)
    // when the file can't be loaded.
    bool initWithFileName(const std::string& fileName, float maxSoundVolume,
                          std::shared_ptr<platform::UserDefaults> defaults,
                          const std::string& keyPrefix, const std::string& resourceFolder,
                          platform::DispatchQueue& playQueue);

private:
    bool abortsPlayingInBackground_ = false;
    std::atomic<bool> isPlayingDelayed_ = false;
    float maxVolume_ = 1;
    std::shared_ptr<platform::SoundOutput::Sound> player_;
    std::shared_ptr<platform::UserDefaults> defaults_;
    std::string enabledKey_, volumeKey_;
    platform::DispatchQueue* playQueue_ = nullptr; // main() and global() live forever
};
