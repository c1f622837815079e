#pragma once

#include "platform/desktop/WindowActivator.h"

#include <vector>

namespace platform {

// A `WindowActivator` for tests: records the windows it was asked to activate.
//
//     auto activator = std::make_shared<platform::FakeWindowActivator>();
//     platform::WindowActivator::setShared(activator);
//     ...code under test hands the focus back...
//     EXPECT_EQ(activator->activated(), std::vector{platform::WindowID{7}});
class FakeWindowActivator final : public WindowActivator {
public:
    // The windows asked for, in order.
    const std::vector<WindowID>& activated() const { return activated_; }
    // The window activated last, `none` before any.
    WindowID activeWindow() const {
        return activated_.empty() ? WindowID::none : activated_.back();
    }

    bool activateWindow(WindowID window, ErrorInfo* error) override;

private:
    std::vector<WindowID> activated_;
};

} // namespace platform
