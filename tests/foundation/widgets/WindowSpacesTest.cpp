/*
 * Tests the helpers that bring a window onto the current desktop, through a fake spaces service.
 * The fixture installs a FakeSpaces as the shared instance for each test and removes it
 * afterwards. It builds windows that are hidden, shown here, or shown and then moved by the fake
 * to another desktop. One event filter logs close, hide and show, so each operation can be
 * compared as an exact event sequence. A second filter samples the window's
 * show-without-activating attribute at the moment it is shown.
 */
#include "foundation/widgets/WindowSpaces.h"

#include "platform/desktop/fake/FakeSpaces.h"
#include "platform/desktop/qt/QtWindows.h"
#include "tests/platform/desktop/qt/OffscreenApp.h"

#include <QEvent>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Writes down the window's close, hide and show events.
class EventLog : public QObject {
public:
    std::vector<std::string> events;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        switch (event->type()) {
        case QEvent::Close:
            events.push_back("close");
            break;
        case QEvent::Hide:
            events.push_back("hide");
            break;
        case QEvent::Show:
            events.push_back("show");
            break;
        default:
            break;
        }
        // Returning false lets every event through, so logging does not change the window's
        // behavior.
        return false;
    }
};

// Runs a block when the window is shown.
class ShowWatch : public QObject {
public:
    explicit ShowWatch(std::function<void()> onShow) : onShow_(std::move(onShow)) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        // Runs inside delivery of the show event, so the block sees the attributes as they are
        // while the window is being shown.
        if (event->type() == QEvent::Show) onShow_();
        return false;
    }

private:
    std::function<void()> onShow_;
};

enum class Where { hidden, here, elsewhere };

class WindowSpaces : public testing::Test {
protected:
    void SetUp() override { platform::Spaces::setShared(spaces_); }
    void TearDown() override { platform::Spaces::setShared(nullptr); }

    // A window in the given state, with its events logged from now on.
    std::unique_ptr<QWidget> windowThat(Where where) {
        auto window = std::make_unique<QWidget>();
        window->resize(200, 100);
        if (where != Where::hidden) window->show();
        // Only the fake records the move; the window itself stays shown.
        if (where == Where::elsewhere)
            spaces_->moveToOtherSpace(platform::windowIDOf(window.get()));
        // Installed last, so the events from building the window stay out of the log.
        window->installEventFilter(&log_);
        return window;
    }

    std::shared_ptr<platform::FakeSpaces> spaces_ = std::make_shared<platform::FakeSpaces>();
    EventLog log_;
};

TEST_F(WindowSpaces, AWindowIsInTheCurrentSpaceWhenShownThere) {
    // A window that was never shown is in no desktop, the current one included.
    EXPECT_FALSE(OV::inCurrentSpace(windowThat(Where::hidden).get()));
    EXPECT_TRUE(OV::inCurrentSpace(windowThat(Where::here).get()));
    EXPECT_FALSE(OV::inCurrentSpace(windowThat(Where::elsewhere).get()));
}

TEST_F(WindowSpaces, AWindowOnAnotherDesktopIsClosedAndShownAnewHere) {
    struct Case {
        const char* name;
        void (*operation)(QWidget*);
        Where where;
        std::vector<std::string> events;
        bool visibleAfter;
    };
    // A window on another desktop is closed, hidden and shown again by each operation. One shown
    // here is left alone by open and activate, and a hidden one is shown once. Toggle hides a
    // window that is here.
    const Case cases[] = {
        {"open, elsewhere",
         OV::openInCurrentSpace,
         Where::elsewhere,
         {"close", "hide", "show"},
         true},
        {"open, here", OV::openInCurrentSpace, Where::here, {}, true},
        {"open, hidden", OV::openInCurrentSpace, Where::hidden, {"show"}, true},
        {"activate, elsewhere",
         OV::activateInCurrentSpace,
         Where::elsewhere,
         {"close", "hide", "show"},
         true},
        {"activate, here", OV::activateInCurrentSpace, Where::here, {}, true},
        {"activate, hidden", OV::activateInCurrentSpace, Where::hidden, {"show"}, true},
        {"toggle, elsewhere",
         OV::toggleActivationInCurrentSpace,
         Where::elsewhere,
         {"close", "hide", "show"},
         true},
        {"toggle, here", OV::toggleActivationInCurrentSpace, Where::here, {"close", "hide"}, false},
        {"toggle, hidden", OV::toggleActivationInCurrentSpace, Where::hidden, {"show"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto window = windowThat(c.where);
        // Drops anything logged by earlier windows, since all of them share one log.
        log_.events.clear();
        c.operation(window.get());
        EXPECT_EQ(log_.events, c.events);
        EXPECT_EQ(window->isVisible(), c.visibleAfter);
        // Whatever the path taken, the show-without-activating attribute is not left set.
        EXPECT_FALSE(window->testAttribute(Qt::WA_ShowWithoutActivating));
    }
}

TEST_F(WindowSpaces, OpeningShowsWithoutActivatingAndActivatingActivates) {
    for (auto operation : {OV::openInCurrentSpace, OV::activateInCurrentSpace}) {
        auto window = windowThat(Where::hidden);
        bool showsWithoutActivating = false;
        ShowWatch watch(
            [&] { showsWithoutActivating = window->testAttribute(Qt::WA_ShowWithoutActivating); });
        window->installEventFilter(&watch);
        operation(window.get());
        // Only opening shows the window without activating it.
        EXPECT_EQ(showsWithoutActivating, operation == OV::openInCurrentSpace);
        // The attribute is reset after showing, so later shows activate normally.
        EXPECT_FALSE(window->testAttribute(Qt::WA_ShowWithoutActivating)) << "put back";
    }
}

} // namespace
