#include "platform/desktop/SoundOutput.h"

#include "platform/base/ErrorInfo.h"
#include "platform/desktop/SharedService.h"
#include "platform/desktop/WaveFile.h"

#include <atomic>
#include <utility>

namespace platform {
namespace {

// What plays until the program chooses an implementation: nothing is heard, but files are
// still checked, so a missing sound shows wherever the program runs.
class SilentSoundOutput final : public SoundOutput {
public:
    std::shared_ptr<Sound> load(const std::string& path, ErrorInfo* error) override {
        auto format = readWaveFile(path, error);
        if (!format) return nullptr;
        return std::make_shared<SilentSound>(format->duration());
    }

private:
    class SilentSound final : public Sound {
    public:
        explicit SilentSound(double duration) : duration_(duration) {}
        double duration() const override { return duration_; }
        float volume() const override { return volume_; }
        void setVolume(float volume) override { volume_ = soundVolume(volume); }
        void play() override {}

    private:
        double duration_;
        std::atomic<float> volume_ = 1.0f;
    };
};

using Shared = SharedService<SoundOutput, SilentSoundOutput>;

} // namespace

float soundVolume(float volume) {
    return volume > 0 ? volume : 0.0f; // false for NaN too
}

std::shared_ptr<SoundOutput> SoundOutput::shared() {
    return Shared::get();
}

void SoundOutput::setShared(std::shared_ptr<SoundOutput> output) {
    Shared::set(std::move(output));
}

} // namespace platform
