#pragma once

// The behaviour every Spaces shows (README.md here tells the pattern). The harness plays the
// window manager:
//     bool available(); std::string problem();
//     std::shared_ptr<platform::Spaces> spaces();
//     platform::WindowID makeWindow();                 // placed on the current desktop
//     void moveToOtherSpace(platform::WindowID window);
//     void moveToCurrentSpace(platform::WindowID window);

#include "platform/desktop/Spaces.h"

#include <gtest/gtest.h>
#include <memory>

template <class Harness> class SpacesContract : public testing::Test {
protected:
    void SetUp() override {
        if (!harness_.available()) GTEST_SKIP() << harness_.problem();
        spaces_ = harness_.spaces();
    }

    Harness harness_;
    std::shared_ptr<platform::Spaces> spaces_;
};

TYPED_TEST_SUITE_P(SpacesContract);

TYPED_TEST_P(SpacesContract, AWindowIsInTheCurrentSpaceUntilMovedAway) {
    const platform::WindowID window = this->harness_.makeWindow();
    const platform::WindowID other = this->harness_.makeWindow();
    EXPECT_TRUE(this->spaces_->isInCurrentSpace(window));
    this->harness_.moveToOtherSpace(window);
    EXPECT_FALSE(this->spaces_->isInCurrentSpace(window));
    EXPECT_TRUE(this->spaces_->isInCurrentSpace(other));
    this->harness_.moveToCurrentSpace(window);
    EXPECT_TRUE(this->spaces_->isInCurrentSpace(window));
}

TYPED_TEST_P(SpacesContract, WhatItKnowsNothingAboutCountsAsHere) {
    EXPECT_TRUE(this->spaces_->isInCurrentSpace(platform::WindowID::none));
    EXPECT_TRUE(this->spaces_->isInCurrentSpace(platform::WindowID{0x3ffffff}));
}

REGISTER_TYPED_TEST_SUITE_P(SpacesContract, AWindowIsInTheCurrentSpaceUntilMovedAway,
                            WhatItKnowsNothingAboutCountsAsHere);
