// The paste step on a private Xvfb with the X11 key events: the front window, a probe of
// another client, gets the paste keys, also while the user still holds the hot key that
// started the paste.
#include "capture/pasting/PasteController.h"
#include "capture/pasting/PasteHelper.h"
#include "capture/pasting/Sandbox.h"
#include "platform/desktop/fake/FakeWorkspace.h"
#include "platform/desktop/x11/X11Connection.h"
#include "platform/desktop/x11/X11HotKeys.h"
#include "platform/desktop/x11/X11KeyCodes.h"
#include "platform/desktop/x11/X11KeyEvents.h"
#include "tests/capture/CaptureTestSupport.h"
#include "tests/capture/x11/PastingProbe.h"
#include "tests/platform/desktop/x11/X11TestClient.h"
#include "tests/platform/desktop/x11/XvfbDisplay.h"

#include <optional>
#include <xcb/xcb.h>

namespace {

namespace x11mask = platform::x11mask;

// Only these four modifier bits are compared; every other bit of a key's state is masked away.
constexpr std::uint16_t significant =
    x11mask::shift | x11mask::control | x11mask::alt | x11mask::super;

class X11PasteChannelTest : public CaptureTest {
protected:
    void SetUp() override {
        CaptureTest::SetUp();
        if (!display_.isRunning()) GTEST_SKIP() << display_.problem();
        // Every test in this fixture is skipped when xdotool can't run, although only the hot key
        // test calls it.
        if (!run(display_.name(), {"xdotool", "version"}))
            GTEST_SKIP() << "xdotool isn't installed";
        x11_ = platform::X11Connection::open(display_.name());
        ASSERT_TRUE(x11_);
        // The key events and workspace are shared by the whole process, so TearDown sets both back
        // to nullptr.
        platform::KeyEvents::setShared(std::make_shared<platform::X11KeyEvents>(x11_));
        platform::Workspace::setShared(workspace_);
        // The front application's identifier decides which paste keys are sent: an editor gets
        // Control-V, a terminal Control-Shift-V.
        inFront("org.gnome.TextEditor");
        forgetLastKeyPress();
        // The probe is a separate X client. It takes the input focus, and sync makes sure the
        // server has handled that request before any key is sent.
        probe_.emplace(display_.name());
        const std::uint32_t window = probe_->makeProbeWindow();
        xcb_set_input_focus(probe_->xcb(), XCB_INPUT_FOCUS_PARENT, window, XCB_CURRENT_TIME);
        probe_->sync();
    }
    void TearDown() override {
        platform::Workspace::setShared(nullptr);
        platform::KeyEvents::setShared(nullptr);
        CaptureTest::TearDown();
    }

    void inFront(const std::string& bundleID) {
        workspace_->setRunningApplications({{bundleID, bundleID, {}, 0}});
        workspace_->bringToFront(0);
    }

    // The modifier states of the V presses the probe window got, once it got `count`.
    std::vector<std::uint16_t> vPresses(std::size_t count) {
        // The key list is read again on every call. If readUntil gives up early, fewer states come
        // back and the comparison fails.
        auto states = [&] {
            std::vector<std::uint16_t> found;
            for (const auto& key : probe_->keys())
                if (key.x11Code == x11V && key.press) found.push_back(key.state & significant);
            return found;
        };
        probe_->readUntil([&] { return states().size() >= count; });
        return states();
    }

    XvfbDisplay display_;
    std::shared_ptr<platform::X11Connection> x11_;
    std::shared_ptr<platform::FakeWorkspace> workspace_ =
        std::make_shared<platform::FakeWorkspace>();
    std::optional<OtherClient> probe_;
};

TEST_F(X11PasteChannelTest, TheFrontWindowGetsControlVOrInATerminalControlShiftV) {
    std::optional<bool> pasted;
    PasteController::pasteByURLScheme(PasteHelper::URLScheme(), [&](bool p) { pasted = p; });
    // The completion is checked right after the call returns, so here it has already run by then.
    EXPECT_EQ(pasted, true);
    EXPECT_EQ(vPresses(1), std::vector<std::uint16_t>{x11mask::control});

    inFront("org.gnome.Terminal");
    pasted.reset();
    PasteController::pasteByURLScheme(PasteHelper::URLScheme(), [&](bool p) { pasted = p; });
    EXPECT_EQ(pasted, true);
    // The probe keeps every key it has received, so the second paste appears after the first.
    EXPECT_EQ(vPresses(2),
              (std::vector<std::uint16_t>{x11mask::control, x11mask::control | x11mask::shift}));
}

TEST_F(X11PasteChannelTest, APasteStartedByAHotKeyStillHeldReachesTheFrontWindow) {
    platform::X11HotKeys hotKeys(x11_);
    std::optional<bool> pasted;
    ASSERT_TRUE(hotKeys.registerHotKey(
        35, platform::modifier::primary | platform::modifier::alt, // Control-Alt-P
        [&] {
            PasteController::pasteByURLScheme(PasteHelper::URLScheme(),
                                              [&](bool p) { pasted = p; });
        },
        {}, nullptr));
    // The keys stay held down. The paste must still reach the window, and the state of its V press
    // must show only Control, without Alt.
    ASSERT_TRUE(run(display_.name(), {"xdotool", "keydown", "ctrl+alt+p"})); // and kept down
    ASSERT_TRUE(loop->runUntil([&] { return pasted.has_value(); }, kX11Timeout));
    EXPECT_EQ(pasted, true);
    EXPECT_EQ(vPresses(1), std::vector<std::uint16_t>{x11mask::control});
    ASSERT_TRUE(run(display_.name(), {"xdotool", "keyup", "p"}));
}

TEST_F(X11PasteChannelTest, APasteThatCanNotReachTheFrontWindowIsReportedAsFailed) {
    OtherClient other(display_.name());
    // A keyboard grab by another client keeps the keys from reaching the probe. The paste reports
    // false, and vPresses(0) returns without waiting.
    ASSERT_TRUE(other.grabKeyboard());
    std::optional<bool> pasted;
    PasteController::pasteByURLScheme(PasteHelper::URLScheme(), [&](bool p) { pasted = p; });
    EXPECT_EQ(pasted, false);
    EXPECT_EQ(vPresses(0), std::vector<std::uint16_t>{});
}

} // namespace
