#pragma once

#include "platform/desktop/SoundOutput.h"

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

// A `SoundOutput` for tests: loads real WAVE files (so a broken file fails as it would
// anywhere) and records every play with the volume it was played at, instead of making a
// sound.
//
//     auto sounds = std::make_shared<platform::FakeSoundOutput>();
//     platform::SoundOutput::setShared(sounds);
//     ...the code under test plays its paste sound...
//     EXPECT_EQ(sounds->plays().at(0).volume, 2.5f);
//
// Made with std::make_shared. Plays may come from any thread; plays() answers a copy.
class FakeSoundOutput final : public SoundOutput,
                              public std::enable_shared_from_this<FakeSoundOutput> {
public:
    struct Play {
        std::string path;
        float volume = 0;
        bool operator==(const Play&) const = default;
    };

    std::shared_ptr<Sound> load(const std::string& path, ErrorInfo* error = nullptr) override;

    std::vector<Play> plays() const;
    std::size_t playCount() const;
    // The files loaded so far, in order.
    std::vector<std::string> loads() const;

private:
    class FakeSound;
    void record(Play play);

    mutable std::mutex mutex_;
    std::vector<Play> plays_;
    std::vector<std::string> loads_;
};

} // namespace platform
