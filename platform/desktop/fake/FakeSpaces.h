#pragma once

#include "platform/desktop/Spaces.h"

#include <set>

namespace platform {

// A `Spaces` for tests: every window is in the current Space until the test puts it
// elsewhere.
//
//     auto spaces = std::make_shared<platform::FakeSpaces>();
//     platform::Spaces::setShared(spaces);
//     spaces->moveToOtherSpace(platform::windowIDOf(window));
//     ...code under test brings the window over...
//     spaces->moveToCurrentSpace(platform::windowIDOf(window));
class FakeSpaces final : public Spaces {
public:
    void moveToOtherSpace(WindowID window) { elsewhere_.insert(window); }
    void moveToCurrentSpace(WindowID window) { elsewhere_.erase(window); }

    bool isInCurrentSpace(WindowID window) override;

private:
    std::set<WindowID> elsewhere_;
};

} // namespace platform
