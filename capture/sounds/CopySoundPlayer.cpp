/*
 * Builds copy sound players. create loads the sound through SoundPlayer's initWithFileName. When
 * asked to play at copy events, it gives the player a POEventer with two handlers that call
 * playIfEnabled, one before clippings are added and one before they are duplicated.
 * makeCopySoundPlayer fixes the program's file, volume ceiling and settings prefix.
 */
#include "capture/sounds/CopySoundPlayer.h"

#include "capture/sounds/PasteSoundPlayer.h"
#include "platform/base/UserDefaults.h"

#include <utility>

std::shared_ptr<CopySoundPlayer>
CopySoundPlayer::create(const std::string& fileName, float maxSoundVolume,
                        std::shared_ptr<platform::UserDefaults> defaults,
                        const std::string& keyPrefix, bool playsAtCopyEvents,
                        const std::string& resourceFolder, platform::DispatchQueue& playQueue) {
    std::shared_ptr<CopySoundPlayer> player(new CopySoundPlayer());
    // A failed load returns null, and the half-built player is dropped with it.
    if (!player->initWithFileName(fileName, maxSoundVolume, std::move(defaults), keyPrefix,
                                  resourceFolder, playQueue))
        return nullptr;
    // Without copy events poEventer_ stays null.
    if (!playsAtCopyEvents) return player;
    player->poEventer_ = std::make_unique<POEventer>();
    // Raw: the player owns the eventer, whose observations end with it.
    CopySoundPlayer* self = player.get();
    player->poEventer_->beforeAddingPOsBy(
        nullptr, [self](const POEventer::Payload&) { self->playIfEnabled(); });
    player->poEventer_->beforeDuplicatingPOsBy(nullptr, [self](const POEventer::Payload&) {
        // The flag is read at each event, so setting it after create still takes effect.
        if (!self->suppressesSoundOnDuplicatedCopy()) self->playIfEnabled();
    });
    return player;
}

std::shared_ptr<CopySoundPlayer>
makeCopySoundPlayer(std::shared_ptr<platform::UserDefaults> defaults,
                    platform::DispatchQueue& playQueue) {
    return CopySoundPlayer::create("StaplePaper.wav", 1.0f, std::move(defaults), "CopySound", true,
                                   programSoundsFolder(), playQueue);
}
