/*
 * Checks that the token's removal function runs exactly once however its registration ends, that a
 * move hands the registration to the target and leaves the source inactive, and that a removal
 * function resetting its own token does not run again.
 */
#include "platform/base/ObserverToken.h"

#include <gtest/gtest.h>
#include <utility>

namespace {

using platform::ObserverToken;

// Each case ends the token its own way inside the inner block, and the closing brace then destroys
// it, so a removal run both by the case and by the destructor would count 2.
TEST(ObserverToken, RemovesExactlyOnceWhateverEndsIt) {
    struct Case {
        const char* name;
        void (*end)(ObserverToken&);
    };
    const Case cases[] = {
        {"reset then destroy", [](ObserverToken& t) { t.reset(); }},
        {"reset twice", [](ObserverToken& t) { t.reset(), t.reset(); }},
        {"destroy only", [](ObserverToken&) {}},
        {"moved away", [](ObserverToken& t) { ObserverToken other(std::move(t)); }},
        {"assigned over", [](ObserverToken& t) { t = ObserverToken([] {}); }},
        {"self move",
         [](ObserverToken& t) {
             // Moving through a reference to the same object makes this a self-move; the
             // registration must survive it and be removed once, at destruction.
             ObserverToken& same = t;
             t = std::move(same);
         }},
    };
    for (const auto& c : cases) {
        int removals = 0;
        {
            ObserverToken token([&] { ++removals; });
            c.end(token);
        }
        EXPECT_EQ(removals, 1) << c.name;
    }
}

TEST(ObserverToken, MoveTransfersTheRegistration) {
    int removals = 0;
    ObserverToken outer;
    EXPECT_FALSE(outer.isActive());
    {
        ObserverToken inner([&] { ++removals; });
        outer = std::move(inner);
        EXPECT_FALSE(inner.isActive());
        EXPECT_TRUE(outer.isActive());
    }
    // Destroying the moved-from inner token removes nothing, since outer now holds the
    // registration.
    EXPECT_EQ(removals, 0);
    outer.reset();
    EXPECT_EQ(removals, 1);
    EXPECT_FALSE(outer.isActive());
}

TEST(ObserverToken, RemovalThatResetsTheSameTokenRunsOnce) {
    int removals = 0;
    ObserverToken token;
    token = ObserverToken([&] {
        ++removals;
        // The removal function resets the very token that is running it; a count of 1 requires
        // this nested reset to find nothing left to remove.
        token.reset();
    });
    token.reset();
    EXPECT_EQ(removals, 1);
}

} // namespace
