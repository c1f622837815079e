/*
 * Tests the popover controller, which builds a content widget of a requested type inside a Popover
 * placed at a view, runs a customization block, then an initialization block, and runs a closing
 * block when that popover goes away. While a popover is up, the view's window must accept the
 * focus; afterwards the window gets its own answer back, which the CanBecomeKeyWindow tests check
 * directly. The fixture builds a window that refuses the focus and puts a small view inside it.
 * The tests close the popover by a call, by the user hiding it, by a newer popover and by
 * destroying the controller, then check placement on each edge, flipping and staying on screen.
 */
#include "foundation/widgets/PopoverController.h"

#include "foundation/widgets/CanBecomeKeyWindow.h"
#include "tests/platform/desktop/qt/OffscreenApp.h"

#include <QScreen>
#include <QWindow>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Content with a fixed size of 120x60, so placement checks work on a known frame; shownIn records
// the popover handed to the initialization block, so a test can compare it with
// controller.popover().
class PromptView : public QWidget {
public:
    PromptView() { setFixedSize(120, 60); }
    Popover* shownIn = nullptr;
};

class PopoverControllerTest : public testing::Test {
protected:
    // The window refuses the focus on purpose, so each test can see the controller lift that
    // refusal while a popover is up and restore it afterwards.
    void SetUp() override {
        // A panel that normally refuses the focus, as the tray's windows do.
        window_.setWindowFlag(Qt::WindowDoesNotAcceptFocus);
        window_.setGeometry(200, 200, 300, 200);
        view_ = new QWidget(&window_);
        view_->setGeometry(100, 80, 40, 20);
        window_.show();
    }
    // Closed popovers are only destroyed by deletePostponed (the user-closed test checks this), so
    // it runs here to keep one test's leftovers out of the next.
    void TearDown() override { deletePostponed(); }

    // Shows a PromptView popover at the view and records what happens in `events_`.
    void show(PopoverController& controller, const std::string& name,
              PopoverEdge edge = PopoverEdge::bottom,
              PopoverBehavior behavior = PopoverBehavior::transient) {
        // The blocks copy name and behavior by value because the closing block runs long after
        // show returns.
        controller.showPopoverWithCustomization<PromptView>(
            [=, this](Popover& popover) {
                events_.push_back(name + " customized");
                // A fresh popover must start out transient; only then is the requested behavior
                // set.
                EXPECT_EQ(popover.behavior(), PopoverBehavior::transient);
                popover.setBehavior(behavior);
            },
            view_, edge,
            [=, this](PromptView& prompt, Popover& popover) {
                events_.push_back(name + " initialized");
                prompt.shownIn = &popover;
            },
            [=, this] { events_.push_back(name + " closed"); });
    }

    // The view's rectangle in global coordinates, the space frameGeometry is reported in.
    QRect viewOnScreen() const { return {view_->mapToGlobal(QPoint()), view_->size()}; }

    QWidget window_;
    QWidget* view_ = nullptr;
    std::vector<std::string> events_;
};

TEST_F(PopoverControllerTest, ShowsTheContentAtTheViewAndLetsItsWindowTakeTheFocus) {
    PopoverController controller;
    // Precondition: before any popover, the window really refuses the focus.
    ASSERT_FALSE(CanBecomeKeyWindow::canBecomeKeyWindow(&window_));
    show(controller, "prompt");

    Popover* popover = controller.popover();
    ASSERT_NE(popover, nullptr);
    EXPECT_TRUE(popover->isShown());
    // A transient popover is a Qt::Popup window, which closes when the user clicks elsewhere.
    EXPECT_EQ(popover->windowType(), Qt::Popup) << "transient";
    auto* prompt = dynamic_cast<PromptView*>(popover->contentWidget());
    ASSERT_NE(prompt, nullptr);
    EXPECT_EQ(prompt->shownIn, popover);
    EXPECT_EQ(events_, (std::vector<std::string>{"prompt customized", "prompt initialized"}));
    EXPECT_EQ(controller.window(), &window_);
    // While the popover is up, the window both answers yes and has lost WindowDoesNotAcceptFocus
    // on its handle.
    EXPECT_TRUE(CanBecomeKeyWindow::canBecomeKeyWindow(&window_));
    EXPECT_FALSE(window_.windowHandle()->flags().testFlag(Qt::WindowDoesNotAcceptFocus));

    controller.closePopover();
    EXPECT_EQ(events_.back(), "prompt closed");
    EXPECT_EQ(controller.popover(), nullptr);
    EXPECT_EQ(controller.window(), nullptr);
    EXPECT_FALSE(CanBecomeKeyWindow::canBecomeKeyWindow(&window_));
    EXPECT_TRUE(window_.windowHandle()->flags().testFlag(Qt::WindowDoesNotAcceptFocus));

    // A second close with nothing shown must be a no-op.
    controller.closePopover();
    EXPECT_EQ(events_.size(), 3u) << "the closing block runs once";
}

// Hiding the popover, as the user would, must take the same path as closePopover: the closing
// block runs and the controller forgets the popover.
TEST_F(PopoverControllerTest, APopoverClosedByTheUserEndsTheSameWay) {
    PopoverController controller;
    show(controller, "prompt", PopoverEdge::bottom, PopoverBehavior::applicationDefined);
    QPointer<Popover> popover = controller.popover();
    EXPECT_EQ(popover->windowType(), Qt::Tool) << "stays up when the user clicks elsewhere";

    popover->hide();
    EXPECT_EQ(events_.back(), "prompt closed");
    EXPECT_EQ(controller.popover(), nullptr);
    // The popover outlives its hiding until deletePostponed runs; the QPointer shows when it is
    // really gone.
    deletePostponed();
    EXPECT_TRUE(popover.isNull());
}

// The first popover's closing block must run before the second's customization, and the window
// must still accept the focus afterwards.
TEST_F(PopoverControllerTest, ANewPopoverClosesTheOneStillUp) {
    PopoverController controller;
    show(controller, "first");
    QPointer<Popover> first = controller.popover();
    show(controller, "second");
    EXPECT_EQ(events_,
              (std::vector<std::string>{"first customized", "first initialized", "first closed",
                                        "second customized", "second initialized"}));
    ASSERT_NE(controller.popover(), nullptr);
    EXPECT_NE(controller.popover(), first.data());
    EXPECT_TRUE(controller.popover()->isShown());
    EXPECT_TRUE(CanBecomeKeyWindow::canBecomeKeyWindow(&window_));
}

// Destroying the controller deletes the popover without running its closing block (only two
// events) and still gives the window back its refusal.
TEST_F(PopoverControllerTest, DestroyingTheControllerTakesThePopoverDownQuietly) {
    QPointer<Popover> popover;
    {
        PopoverController controller;
        show(controller, "prompt");
        popover = controller.popover();
    }
    EXPECT_TRUE(popover.isNull());
    EXPECT_EQ(events_.size(), 2u);
    EXPECT_FALSE(CanBecomeKeyWindow::canBecomeKeyWindow(&window_));
}

// Each check is strict: the frame must not touch the view on the chosen side, and its centre must
// match the view's along that side.
TEST_F(PopoverControllerTest, ThePopoverSitsOnThePreferredEdgeCentredAlongIt) {
    struct Case {
        PopoverEdge edge;
        std::function<bool(const QRect& frame, const QRect& view)> placed;
    };
    const Case cases[] = {
        {PopoverEdge::bottom,
         [](auto& f, auto& v) { return f.top() > v.bottom() && f.center().x() == v.center().x(); }},
        {PopoverEdge::top,
         [](auto& f, auto& v) { return f.bottom() < v.top() && f.center().x() == v.center().x(); }},
        {PopoverEdge::left,
         [](auto& f, auto& v) { return f.right() < v.left() && f.center().y() == v.center().y(); }},
        {PopoverEdge::right,
         [](auto& f, auto& v) { return f.left() > v.right() && f.center().y() == v.center().y(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.edge));
        PopoverController controller;
        show(controller, "prompt", c.edge);
        const QRect frame = controller.popover()->frameGeometry();
        EXPECT_TRUE(c.placed(frame, viewOnScreen()))
            << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
    }
}

// With the window at the top of the available screen and the view 2 pixels down, a 60-pixel-high
// popover cannot fit above, so it must go below and still lie wholly on the screen.
TEST_F(PopoverControllerTest, WithoutRoomOnThePreferredEdgeThePopoverFlipsAndStaysOnScreen) {
    const QRect screen = window_.screen()->availableGeometry();
    window_.move(screen.left(), screen.top());
    view_->move(10, 2); // no room above the view
    PopoverController controller;
    show(controller, "prompt", PopoverEdge::top);
    const QRect frame = controller.popover()->frameGeometry();
    EXPECT_GT(frame.top(), viewOnScreen().bottom()) << "shown below instead";
    EXPECT_TRUE(screen.contains(frame));
}

// An empty rectangle is the whole view: the popover goes beside the view, never over it, and
// on the screen, wherever the view is.
TEST_F(PopoverControllerTest, AtAnEmptyRectangleThePopoverGoesBesideTheWholeView) {
    const QRect screen = window_.screen()->availableGeometry();
    struct Case {
        const char* what;
        QPoint windowAt;
        QRect view;
        PopoverEdge edge;
    };
    // In the corner case the window's bottom-right pixel sits on the screen's bottom-right and the
    // view fills the window's lower right, so there is no room below or right; in the last case
    // the view spans the screen's width, so neither side has room and the popover must go above or
    // below.
    const Case cases[] = {
        {"room everywhere", {200, 200}, {100, 80, 40, 20}, PopoverEdge::bottom},
        {"a wide view", {200, 200}, {10, 80, 280, 60}, PopoverEdge::right},
        {"at the bottom right corner",
         {screen.right() - 299, screen.bottom() - 199},
         {200, 150, 100, 50},
         PopoverEdge::bottom},
        {"filling the screen's width",
         {screen.left(), 200},
         {0, 10, screen.width(), 40},
         PopoverEdge::right},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        window_.move(c.windowAt);
        view_->setGeometry(c.view);
        // A bare Popover, without a controller; the empty QRect stands for the whole view.
        Popover popover;
        popover.setContentWidget(new PromptView);
        popover.showRelativeToRect(QRect(), view_, c.edge);
        const QRect frame = popover.frameGeometry();
        EXPECT_FALSE(frame.intersects(viewOnScreen()))
            << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
        EXPECT_TRUE(screen.contains(frame));
    }
}

// Showing again at the top must move the frame above the view without running the didClose block;
// only performClose runs it, once.
TEST_F(PopoverControllerTest, ShowingAShownPopoverAgainMovesItWithoutClosingIt) {
    Popover popover;
    int closes = 0;
    popover.setDidClose([&](Popover&) { ++closes; });
    popover.setContentWidget(new PromptView);
    popover.showRelativeToRect(view_->rect(), view_, PopoverEdge::bottom);
    popover.showRelativeToRect(view_->rect(), view_, PopoverEdge::top);
    EXPECT_EQ(closes, 0);
    EXPECT_TRUE(popover.isShown());
    EXPECT_LT(popover.frameGeometry().bottom(), viewOnScreen().top());
    popover.performClose();
    EXPECT_EQ(closes, 1);
}

// Restoring a window that has no override must leave it alone; overrides of true, false and true
// must each set both the answer and the handle's flag; restoring must return the window's own
// answer; a null window answers false.
TEST(CanBecomeKeyWindowTest, AnOverrideHoldsUntilRestoredAndThenTheWindowsOwnAnswerCounts) {
    QWidget refusing;
    refusing.setWindowFlag(Qt::WindowDoesNotAcceptFocus);
    QWidget accepting;
    refusing.show();
    accepting.show();

    CanBecomeKeyWindow::restoreCanBecomeKeyOfWindow(&accepting); // none: left alone
    EXPECT_TRUE(CanBecomeKeyWindow::canBecomeKeyWindow(&accepting));

    for (QWidget* window : {&refusing, &accepting}) {
        const bool own = CanBecomeKeyWindow::canBecomeKeyWindow(window);
        for (bool canBecomeKey : {true, false, true}) {
            CanBecomeKeyWindow::window(window, canBecomeKey);
            EXPECT_EQ(CanBecomeKeyWindow::canBecomeKeyWindow(window), canBecomeKey);
            EXPECT_EQ(window->windowHandle()->flags().testFlag(Qt::WindowDoesNotAcceptFocus),
                      !canBecomeKey);
        }
        CanBecomeKeyWindow::restoreCanBecomeKeyOfWindow(window);
        EXPECT_EQ(CanBecomeKeyWindow::canBecomeKeyWindow(window), own);
        EXPECT_EQ(window->windowHandle()->flags().testFlag(Qt::WindowDoesNotAcceptFocus), !own);
    }
    EXPECT_FALSE(CanBecomeKeyWindow::canBecomeKeyWindow(nullptr));
}

// The override is put on a window that refuses the focus, so an override carried over to the
// second window would show up as true.
TEST(CanBecomeKeyWindowTest, AnOverrideEndsWithItsWindow) {
    auto first = std::make_unique<QWidget>();
    first->setWindowFlag(Qt::WindowDoesNotAcceptFocus);
    first->show();
    CanBecomeKeyWindow::window(first.get(), true);
    first.reset();
    // A window made at the same address must not inherit the override.
    auto second = std::make_unique<QWidget>();
    second->setWindowFlag(Qt::WindowDoesNotAcceptFocus);
    EXPECT_FALSE(CanBecomeKeyWindow::canBecomeKeyWindow(second.get()));
}

} // namespace
