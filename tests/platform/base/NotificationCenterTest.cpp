/*
 * Tests NotificationCenter, which delivers each post synchronously to the observers registered for
 * a matching name and sender. addObserver returns an ObserverToken whose reset ends the
 * registration, and resetting it still works after the center is gone. The tests cover filtering
 * and the fields of Notification. They also cover removing, posting and registering from inside a
 * callback, and concurrent posting on the shared default center.
 */
#include "platform/base/NotificationCenter.h"

#include <atomic>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace {

using platform::Notification;
using platform::NotificationCenter;
using platform::ObserverToken;
using platform::UserInfo;

TEST(NotificationCenter, FiltersByNameAndSender) {
    NotificationCenter center;
    const int a = 0, b = 0;
    struct Registration {
        const char* label;
        std::string name;
        const void* sender;
    };
    // An empty name matches every name and a null sender matches every sender. A post with a null
    // sender reaches only the registrations with a null sender, and observers are heard in
    // registration order.
    const Registration registrations[] = {
        {"x from anyone", "x", nullptr},
        {"x from a", "x", &a},
        {"anything from b", "", &b},
        {"anything", "", nullptr},
    };
    std::vector<std::string> heard;
    std::vector<ObserverToken> tokens;
    for (const auto& r : registrations) {
        tokens.push_back(center.addObserver(
            r.name, r.sender, [&heard, &r](const Notification&) { heard.push_back(r.label); }));
    }

    struct Post {
        std::string name;
        const void* sender;
        std::vector<std::string> expected;
    };
    const Post posts[] = {
        {"x", &a, {"x from anyone", "x from a", "anything"}},
        {"x", &b, {"x from anyone", "anything from b", "anything"}},
        {"x", nullptr, {"x from anyone", "anything"}},
        {"y", &a, {"anything"}},
        {"y", &b, {"anything from b", "anything"}},
    };
    for (const auto& p : posts) {
        heard.clear();
        center.post(p.name, p.sender);
        EXPECT_EQ(heard, p.expected) << p.name << " from " << p.sender;
    }
}

TEST(NotificationCenter, DeliversNameSenderAndUserInfoSynchronously) {
    NotificationCenter center;
    const int sender = 0;
    std::vector<std::string> seen;
    auto token = center.addObserver("n", nullptr, [&](const Notification& n) {
        seen.push_back(n.name);
        EXPECT_EQ(n.sender, &sender);
        ASSERT_EQ(n.userInfo.count("object"), 1u);
        EXPECT_EQ(std::any_cast<std::string>(n.userInfo.at("object")), "payload");
    });
    // userInfo maps string keys to std::any, so the callback must any_cast to the stored type,
    // here std::string.
    center.post("n", &sender, UserInfo{{"object", std::string("payload")}});
    EXPECT_EQ(seen, std::vector<std::string>{"n"});

    auto bare = center.addObserver("bare", nullptr,
                                   [&](const Notification& n) { EXPECT_TRUE(n.userInfo.empty()); });
    center.post("bare");
}

TEST(NotificationCenter, ObserversRemovedDuringAPostAreNotCalled) {
    NotificationCenter center;
    std::vector<std::string> heard;
    ObserverToken first, second, third;
    first = center.addObserver("n", nullptr, [&](const Notification&) {
        heard.push_back("first");
        first.reset();  // itself
        second.reset(); // a later one, already picked up for this post
    });
    second =
        center.addObserver("n", nullptr, [&](const Notification&) { heard.push_back("second"); });
    third =
        center.addObserver("n", nullptr, [&](const Notification&) { heard.push_back("third"); });
    // On the first post, first removes second before its turn, so second never runs. The second
    // post reaches only third.
    center.post("n");
    center.post("n");
    EXPECT_EQ(heard, (std::vector<std::string>{"first", "third", "third"}));
}

TEST(NotificationCenter, ObserversMayPostAndRegisterFromTheirBlocks) {
    NotificationCenter center;
    std::vector<std::string> heard;
    std::vector<ObserverToken> added;
    auto relay = center.addObserver("outer", nullptr, [&](const Notification&) {
        heard.push_back("outer");
        // The nested post runs inner to completion inside outer's callback.
        center.post("inner");
        added.push_back(center.addObserver("outer", nullptr,
                                           [&](const Notification&) { heard.push_back("added"); }));
    });
    auto inner = center.addObserver("inner", nullptr,
                                    [&](const Notification&) { heard.push_back("inner"); });
    center.post("outer");
    EXPECT_EQ(heard, (std::vector<std::string>{"outer", "inner"})); // added hears the next one
    heard.clear();
    // Once relay is reset, only the observer it added remains for outer.
    relay.reset();
    center.post("outer");
    EXPECT_EQ(heard, (std::vector<std::string>{"added"}));
}

TEST(NotificationCenter, TokensMayOutliveTheCenter) {
    ObserverToken token;
    {
        NotificationCenter center;
        // The token outlives the center. Resetting it afterwards does nothing and leaves it
        // inactive.
        token = center.addObserver("n", nullptr, [](const Notification&) {});
    }
    token.reset();
    EXPECT_FALSE(token.isActive());
}

TEST(NotificationCenter, PostsFromManyThreadsWhileObserversComeAndGo) {
    // The process-wide default center, posted to from real threads.
    NotificationCenter& center = NotificationCenter::defaultCenter();
    std::atomic<int> steady = 0;
    auto token = center.addObserver("tick", nullptr, [&](const Notification&) { ++steady; });
    constexpr int threads = 4, posts = 500;
    std::vector<std::thread> posters;
    for (int t = 0; t < threads; ++t)
        posters.emplace_back([&] {
            for (int i = 0; i < posts; ++i)
                center.post("tick");
        });
    std::atomic<int> churn = 0;
    for (int i = 0; i < 200; ++i) {
        // Each passing token dies at the end of its iteration, so its observer is added and
        // removed while the posters run.
        auto passing = center.addObserver("tick", nullptr, [&](const Notification&) { ++churn; });
    }
    for (auto& poster : posters)
        poster.join();
    // steady stays registered throughout, so it hears all 4 × 500 = 2000 posts.
    EXPECT_EQ(steady, threads * posts);
    const int churnAfterJoin = churn;
    center.post("tick");
    EXPECT_EQ(churn, churnAfterJoin); // every passing observer is gone
}

} // namespace
