/*
 * Plays wave files as event sounds through libcanberra. load reads the wave file only to check it
 * and learn its duration, then hands out a sound with its own id that holds just a weak link back
 * to the output, so playing a sound whose output is gone does nothing. One context, made on the
 * first audible play and shared by all sounds under the mutex, does the playing; once making it
 * fails, every later play returns at once. Only the first failure of a play is logged, worded by
 * canberraFailureText.
 */
#include "platform/desktop/sound/CanberraSoundOutput.h"

#include "platform/base/ErrorInfo.h"
#include "platform/base/SystemLog.h"
#include "platform/desktop/WaveFile.h"

#include <atomic>
#include <canberra.h>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <utility>

namespace platform {

class CanberraSoundOutput::CanberraSound final : public Sound {
public:
    CanberraSound(std::weak_ptr<CanberraSoundOutput> output, std::uint32_t id, std::string path,
                  double duration)
        : output_(std::move(output)), id_(id), path_(std::move(path)), duration_(duration) {}

    double duration() const override { return duration_; }
    float volume() const override { return volume_; }
    void setVolume(float volume) override { volume_ = soundVolume(volume); }
    void play() override {
        if (auto output = output_.lock()) output->play(id_, path_, volume_);
    }

private:
    std::weak_ptr<CanberraSoundOutput> output_;
    std::uint32_t id_;
    std::string path_;
    double duration_;
    // Atomic so the volume can be set and read from any thread without the output's lock.
    std::atomic<float> volume_ = 1.0f;
};

CanberraSoundOutput::CanberraSoundOutput() = default;

// The context exists only if a play managed to make it.
CanberraSoundOutput::~CanberraSoundOutput() {
    if (context_) ca_context_destroy(context_);
}

std::shared_ptr<SoundOutput::Sound> CanberraSoundOutput::load(const std::string& path,
                                                              ErrorInfo* error) {
    auto format = readWaveFile(path, error);
    if (!format) return nullptr;
    std::uint32_t id;
    {
        std::lock_guard lock(mutex_);
        // Taken under the mutex so loads on different threads get different ids.
        id = nextID_++;
    }
    return std::make_shared<CanberraSound>(weak_from_this(), id, path, format->duration());
}

void CanberraSoundOutput::play(std::uint32_t id, const std::string& path, float volume) {
    if (volume <= 0) return; // silent: nothing to ask the service
    std::lock_guard lock(mutex_);
    if (failed_) return;
    int result = CA_SUCCESS;
    if (!context_) {
        // Made lazily under the lock; a failed creation marks the output failed for good.
        result = ca_context_create(&context_);
        if (result == CA_SUCCESS)
            ca_context_change_props(context_, CA_PROP_APPLICATION_NAME, "Tovrelle",
                                    CA_PROP_APPLICATION_ID, "Tovrelle", nullptr);
        else
            failed_ = true;
    }
    if (result == CA_SUCCESS) {
        char decibels[32];
        // The linear volume becomes decibels: 0.5 gives 20·log10(0.5) ≈ -6.02, written "-6.02",
        // and 1 gives "0.00"; the early return keeps log10 from seeing zero or less.
        std::snprintf(decibels, sizeof decibels, "%.2f", 20.0 * std::log10(double(volume)));
        // Cancelling the sound's own id first stops an earlier play of the same sound, so a replay
        // restarts it rather than overlapping it.
        ca_context_cancel(context_, id);
        result = ca_context_play(context_, id, CA_PROP_MEDIA_FILENAME, path.c_str(),
                                 CA_PROP_CANBERRA_VOLUME, decibels, CA_PROP_MEDIA_ROLE, "event",
                                 nullptr);
    }
    // Set before logging, so a failure of creation or of play is logged once for the output's
    // whole life.
    if (result != CA_SUCCESS && !reported_) {
        reported_ = true;
        systemLog("Sounds: " + canberraFailureText(result, path) +
                  " (further failures are not logged)");
    }
}

// Device and session errors name no file, the others quote the path, and each message ends with
// ca_strerror's text in parentheses.
std::string canberraFailureText(int error, const std::string& path) {
    const std::string detail = std::string(" (") + ca_strerror(error) + ")";
    switch (error) {
    case CA_ERROR_NODRIVER:
    case CA_ERROR_NOTAVAILABLE:
    case CA_ERROR_DISCONNECTED:
        // Nothing to play on: the file is not to blame.
        return "can't play sounds: no sound device or sound service is available" + detail;
    case CA_ERROR_DISABLED:
        return "can't play sounds: event sounds are switched off in this session" + detail;
    case CA_ERROR_ACCESS:
        return "can't play sounds: the sound device can't be used" + detail;
    case CA_ERROR_NOTFOUND: {
        // ALSA's backend says "not found" both for a missing file and for a missing
        // device: the file, looked at now, tells which.
        std::error_code failed;
        if (std::filesystem::is_regular_file(path, failed))
            return "can't play sounds: no sound device was found" + detail;
        return "can't play '" + path + "': the file is missing" + detail;
    }
    default:
        return "can't play '" + path + "'" + detail;
    }
}

} // namespace platform
