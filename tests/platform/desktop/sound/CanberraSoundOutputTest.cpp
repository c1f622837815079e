// The SoundOutput contract on libcanberra. Plays can't be heard from a test; what the
// contract checks of them here is that they return and fail nothing, with a sound device
// or without one (CI machines have none).
#include "platform/desktop/sound/CanberraSoundOutput.h"

#include "tests/platform/desktop/contract/SoundOutputContract.h"

namespace {

struct CanberraSoundOutputHarness {
    bool available() const { return true; }
    std::string problem() const { return {}; }
    std::shared_ptr<platform::SoundOutput> output() {
        return std::make_shared<platform::CanberraSoundOutput>();
    }
    bool countsPlays() const { return false; }
    std::size_t playCount() const { return 0; }
};
INSTANTIATE_TYPED_TEST_SUITE_P(Canberra, SoundOutputContract, CanberraSoundOutputHarness);

} // namespace
