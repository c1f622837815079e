#pragma once

// The behaviour every WindowActivator shows (README.md here tells the pattern). The harness:
//     bool available(); std::string problem();
//     std::shared_ptr<platform::WindowActivator> activator();
//     platform::WindowID makeWindow();          // a shown window of another application
//     platform::WindowID activeWindow();        // the one the window system made active
//     bool waitUntil(const std::function<bool()>& condition);

#include "platform/base/ErrorInfo.h"
#include "platform/desktop/WindowActivator.h"

#include <functional>
#include <gtest/gtest.h>
#include <memory>

template <class Harness> class WindowActivatorContract : public testing::Test {
protected:
    void SetUp() override {
        if (!harness_.available()) GTEST_SKIP() << harness_.problem();
        activator_ = harness_.activator();
    }

    Harness harness_;
    std::shared_ptr<platform::WindowActivator> activator_;
};

TYPED_TEST_SUITE_P(WindowActivatorContract);

TYPED_TEST_P(WindowActivatorContract, TheWindowAskedForBecomesTheActiveOne) {
    const platform::WindowID first = this->harness_.makeWindow();
    const platform::WindowID second = this->harness_.makeWindow();
    for (platform::WindowID window : {first, second, first}) {
        platform::ErrorInfo error;
        ASSERT_TRUE(this->activator_->activateWindow(window, &error)) << error.description;
        EXPECT_TRUE(
            this->harness_.waitUntil([&] { return this->harness_.activeWindow() == window; }));
    }
}

TYPED_TEST_P(WindowActivatorContract, NoWindowIsRefused) {
    platform::ErrorInfo error;
    EXPECT_FALSE(this->activator_->activateWindow(platform::WindowID::none, &error));
    EXPECT_EQ(error.domain, platform::WindowActivator::errorDomain);
    EXPECT_EQ(error.code, platform::WindowActivator::noWindow);
}

REGISTER_TYPED_TEST_SUITE_P(WindowActivatorContract, TheWindowAskedForBecomesTheActiveOne,
                            NoWindowIsRefused);
