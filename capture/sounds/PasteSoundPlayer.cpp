/*
 * Builds paste sound players. create loads the sound through SoundPlayer's initWithFileName, then
 * gives the player a POEventer whose single handler calls playIfEnabled before each paste.
 * makePasteSoundPlayer takes its file from programSoundsFolder, as the copy sound does.
 */
#include "capture/sounds/PasteSoundPlayer.h"

#include "platform/base/ProgramFiles.h"
#include "platform/base/UserDefaults.h"

#include <utility>

std::shared_ptr<PasteSoundPlayer>
PasteSoundPlayer::create(const std::string& fileName, float maxSoundVolume,
                         std::shared_ptr<platform::UserDefaults> defaults,
                         const std::string& keyPrefix, const std::string& resourceFolder,
                         platform::DispatchQueue& playQueue) {
    std::shared_ptr<PasteSoundPlayer> player(new PasteSoundPlayer());
    // On a failed load the result is null and no eventer is made.
    if (!player->initWithFileName(fileName, maxSoundVolume, std::move(defaults), keyPrefix,
                                  resourceFolder, playQueue))
        return nullptr;
    // The eventer is made on every path past the load, so poEventer() is non-null on any player
    // create returns.
    player->poEventer_ = std::make_unique<POEventer>();
    // Raw: the player owns the eventer, whose observations end with it.
    PasteSoundPlayer* self = player.get();
    player->poEventer_->beforePastingPOsBy(
        nullptr, [self](const POEventer::Payload&) { self->playIfEnabled(); });
    return player;
}

std::shared_ptr<PasteSoundPlayer>
makePasteSoundPlayer(std::shared_ptr<platform::UserDefaults> defaults,
                     platform::DispatchQueue& playQueue) {
    return PasteSoundPlayer::create("Pop.wav", 5.0f, std::move(defaults), "PasteSound",
                                    programSoundsFolder(), playQueue);
}

std::string programSoundsFolder() {
    // Joined with a forward slash onto the program files' folder.
    return platform::programFilesFolder() + "/sounds";
}
