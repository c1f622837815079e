#pragma once

// The behaviour every IconTheme shows. A test binary instantiates the suite with a harness
// of its implementation:
//
//     INSTANTIATE_TYPED_TEST_SUITE_P(Fake, IconThemeContract, FakeIconThemeHarness);
//
// A harness makes the theme and plays the desktop's icon files:
//     bool available(); std::string problem();
//     std::shared_ptr<platform::IconTheme> theme();
//     void install(std::string name, int size, platform::Data bytes);  // an icon of a size

#include "platform/desktop/IconTheme.h"

#include <gtest/gtest.h>
#include <string>

template <class Harness> class IconThemeContract : public testing::Test {
protected:
    void SetUp() override {
        if (!harness_.available()) GTEST_SKIP() << harness_.problem();
    }
    static platform::Data bytes(const std::string& text) {
        return platform::Data::fromString(text);
    }

    Harness harness_;
};

TYPED_TEST_SUITE_P(IconThemeContract);

TYPED_TEST_P(IconThemeContract, AnIconIsFoundByItsNameAtTheSizeAsked) {
    this->harness_.install("tovrelle-contract-editor", 16, this->bytes("editor 16"));
    this->harness_.install("tovrelle-contract-editor", 48, this->bytes("editor 48"));
    this->harness_.install("tovrelle-contract-terminal", 48, this->bytes("terminal 48"));
    const auto theme = this->harness_.theme();
    EXPECT_EQ(theme->iconData("tovrelle-contract-editor", 16), this->bytes("editor 16"));
    EXPECT_EQ(theme->iconData("tovrelle-contract-editor", 48), this->bytes("editor 48"));
    EXPECT_EQ(theme->iconData("tovrelle-contract-terminal", 48), this->bytes("terminal 48"));
    EXPECT_EQ(theme->iconData("tovrelle-contract-unknown", 48), std::nullopt);
    EXPECT_EQ(theme->iconData("", 48), std::nullopt);
}

TYPED_TEST_P(IconThemeContract, BetweenSizesTheNearestOneAnswers) {
    this->harness_.install("tovrelle-contract-editor", 16, this->bytes("editor 16"));
    this->harness_.install("tovrelle-contract-editor", 48, this->bytes("editor 48"));
    const auto theme = this->harness_.theme();
    EXPECT_EQ(theme->iconData("tovrelle-contract-editor", 20), this->bytes("editor 16"));
    EXPECT_EQ(theme->iconData("tovrelle-contract-editor", 40), this->bytes("editor 48"));
    EXPECT_EQ(theme->iconData("tovrelle-contract-editor", 256), this->bytes("editor 48"));
}

REGISTER_TYPED_TEST_SUITE_P(IconThemeContract, AnIconIsFoundByItsNameAtTheSizeAsked,
                            BetweenSizesTheNearestOneAnswers);
