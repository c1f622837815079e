#pragma once

#include "platform/desktop/SoundOutput.h"

#include <memory>
#include <mutex>
#include <string>

struct ca_context;

namespace platform {

// Event sounds through the desktop's sound service, libcanberra: the library desktops use
// for their own short sounds. It plays a file by name through whatever the session has
// (PulseAudio or PipeWire's Pulse server, else ALSA), mixes with other programs, honours
// the session's event-sound volume, and needs no event loop of ours. Files are checked
// when loaded (WAVE only); libcanberra reads them again at each play, from its cache.
//
// Without a sound service or device, plays fail inside libcanberra; that is logged once
// per process (canberraFailureText) and is otherwise no error.
class CanberraSoundOutput final : public SoundOutput,
                                  public std::enable_shared_from_this<CanberraSoundOutput> {
public:
    // Made with std::make_shared.
    CanberraSoundOutput();
    ~CanberraSoundOutput() override;
    CanberraSoundOutput(const CanberraSoundOutput&) = delete;
    CanberraSoundOutput& operator=(const CanberraSoundOutput&) = delete;

    std::shared_ptr<Sound> load(const std::string& path, ErrorInfo* error = nullptr) override;

private:
    class CanberraSound;
    // Plays the file under the id (cancelling what plays under it); false on failure.
    void play(std::uint32_t id, const std::string& path, float volume);

    std::mutex mutex_;
    ca_context* context_ = nullptr; // made at the first play
    bool failed_ = false;           // the context can't be made: stays silent
    bool reported_ = false;         // a failed play was logged
    std::uint32_t nextID_ = 1;
};

// What the log says when a play of `path` failed with the libcanberra error: a missing or
// switched-off sound device or service is named as the cause, not the file. "Not found"
// names the file only when the file is indeed missing.
std::string canberraFailureText(int error, const std::string& path);

} // namespace platform
