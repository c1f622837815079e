/*
 * Checks each sound's WAVE file on load, then hands out FakeSound objects that report their path
 * and current volume to the output when played, through a weak pointer. The output's mutex guards
 * the logs of loads and plays, so plays from several threads land in one order. The getters return
 * copies.
 */
#include "platform/desktop/fake/FakeSoundOutput.h"

#include "platform/base/ErrorInfo.h"
#include "platform/desktop/WaveFile.h"

#include <atomic>
#include <utility>

namespace platform {

class FakeSoundOutput::FakeSound final : public Sound {
public:
    FakeSound(std::weak_ptr<FakeSoundOutput> output, std::string path, double duration)
        : output_(std::move(output)), path_(std::move(path)), duration_(duration) {}

    double duration() const override { return duration_; }
    float volume() const override { return volume_; }
    // Stores whatever soundVolume makes of the argument; the field is atomic, so setVolume and
    // play may run on different threads.
    void setVolume(float volume) override { volume_ = soundVolume(volume); }
    void play() override {
        // Once the output is destroyed, play records nothing.
        if (auto output = output_.lock()) output->record({path_, volume_});
    }

private:
    std::weak_ptr<FakeSoundOutput> output_;
    std::string path_;
    double duration_;
    std::atomic<float> volume_ = 1.0f;
};

// weak_from_this is empty unless a shared_ptr owns the output, and then its sounds would record
// nothing.
std::shared_ptr<SoundOutput::Sound> FakeSoundOutput::load(const std::string& path,
                                                          ErrorInfo* error) {
    auto format = readWaveFile(path, error);
    // A file that readWaveFile rejects is not logged as loaded; error holds whatever readWaveFile
    // set.
    if (!format) return nullptr;
    {
        std::lock_guard lock(mutex_);
        loads_.push_back(path);
    }
    // Weak: sounds may outlive the output a test made.
    return std::make_shared<FakeSound>(weak_from_this(), path, format->duration());
}

void FakeSoundOutput::record(Play play) {
    std::lock_guard lock(mutex_);
    plays_.push_back(std::move(play));
}

std::vector<FakeSoundOutput::Play> FakeSoundOutput::plays() const {
    std::lock_guard lock(mutex_);
    return plays_;
}

std::size_t FakeSoundOutput::playCount() const {
    std::lock_guard lock(mutex_);
    return plays_.size();
}

std::vector<std::string> FakeSoundOutput::loads() const {
    std::lock_guard lock(mutex_);
    return loads_;
}

} // namespace platform
