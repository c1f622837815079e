#pragma once

// The behaviour every Workspace shows. A test binary instantiates the suite with a harness
// of its implementation:
//
//     INSTANTIATE_TYPED_TEST_SUITE_P(Fake, WorkspaceContract, FakeHarness);
//
// A harness makes the workspace and plays the desktop around it:
//     bool available(); std::string problem();
//     std::shared_ptr<platform::Workspace> workspace();
//     std::size_t launch(std::string windowClass, std::int64_t pid);  // a window of an application
//     void bringToFront(std::size_t window);

#include "platform/desktop/Workspace.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>

template <class Harness> class WorkspaceContract : public testing::Test {
protected:
    void SetUp() override {
        if (!harness_.available()) GTEST_SKIP() << harness_.problem();
        workspace_ = harness_.workspace();
    }

    Harness harness_;
    std::shared_ptr<platform::Workspace> workspace_;
};

TYPED_TEST_SUITE_P(WorkspaceContract);

TYPED_TEST_P(WorkspaceContract, NothingIsInFrontOfAnEmptyDesktop) {
    EXPECT_FALSE(this->workspace_->frontmostApplication());
    EXPECT_TRUE(this->workspace_->runningApplications().empty());
}

TYPED_TEST_P(WorkspaceContract, TheFrontWindowsApplicationIsInFrontAndEachRunsOnce) {
    this->harness_.launch("Tovrelle-Contract-Alpha", 101);
    this->harness_.launch("Tovrelle-Contract-Alpha", 101);
    const std::size_t beta = this->harness_.launch("Tovrelle-Contract-Beta", 202);
    this->harness_.bringToFront(beta);

    const auto front = this->workspace_->frontmostApplication();
    ASSERT_TRUE(front);
    EXPECT_EQ(front->bundleIdentifier, "Tovrelle-Contract-Beta");
    EXPECT_EQ(front->localizedName, "Tovrelle-Contract-Beta");
    EXPECT_EQ(front->processIdentifier, 202);

    std::vector<std::string> running;
    for (const auto& application : this->workspace_->runningApplications())
        running.push_back(application.bundleIdentifier);
    std::sort(running.begin(), running.end());
    EXPECT_EQ(running,
              (std::vector<std::string>{"Tovrelle-Contract-Alpha", "Tovrelle-Contract-Beta"}));
}

// Asked again and again (a poll does), it follows every activation.
TYPED_TEST_P(WorkspaceContract, TheFrontApplicationFollowsEachActivation) {
    const std::size_t alpha = this->harness_.launch("Tovrelle-Contract-Alpha", 101);
    const std::size_t beta = this->harness_.launch("Tovrelle-Contract-Beta", 202);
    for (const std::size_t window : {alpha, beta, beta, alpha, beta}) {
        this->harness_.bringToFront(window);
        const auto front = this->workspace_->frontmostApplication();
        ASSERT_TRUE(front);
        EXPECT_EQ(front->processIdentifier, window == alpha ? 101 : 202);
        EXPECT_EQ(this->workspace_->frontmostApplication(), front);
    }
}

TYPED_TEST_P(WorkspaceContract, NoApplicationHandlesAnUnknownOrMalformedScheme) {
    EXPECT_FALSE(this->workspace_->applicationForURLScheme("tovrelle-no-such-scheme"));
    EXPECT_FALSE(this->workspace_->applicationForURLScheme("x y;true"));
    EXPECT_FALSE(this->workspace_->applicationForURLScheme(""));
}

REGISTER_TYPED_TEST_SUITE_P(WorkspaceContract, NothingIsInFrontOfAnEmptyDesktop,
                            TheFrontWindowsApplicationIsInFrontAndEachRunsOnce,
                            TheFrontApplicationFollowsEachActivation,
                            NoApplicationHandlesAnUnknownOrMalformedScheme);
