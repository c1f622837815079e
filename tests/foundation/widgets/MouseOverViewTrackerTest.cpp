// The mouse-over tracker on virtual time: entries and exits, and the check that notices an
// exit the window system never reported.
#include "foundation/widgets/MouseOverViewTracker.h"

#include "platform/base/ManualRunLoop.h"
#include "platform/base/RunLoop.h"
#include "tests/platform/desktop/qt/OffscreenApp.h"

#include <QCoreApplication>
#include <QEnterEvent>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using Heard = std::vector<std::string>;

class MouseOverViewTrackerTest : public testing::Test {
protected:
    void SetUp() override {
        platform::RunLoop::setMain(loop);
        view.setGeometry(100, 100, 80, 40);
        child.setGeometry(60, 0, 20, 20);
        view.show();
        tracker.setOnEntry([this](QWidget& entered, QEvent* event) {
            heard.push_back(&entered == &view && event ? "entry" : "entry?");
        });
        tracker.setOnExit(
            [this](QWidget& left) { heard.push_back(&left == &view ? "exit" : "exit?"); });
    }
    void TearDown() override { platform::RunLoop::setMain(nullptr); }

    void send(QEvent::Type type) {
        if (type == QEvent::Enter) {
            QEnterEvent event(QPointF(10, 10), QPointF(10, 10), view.mapToGlobal(QPointF(10, 10)));
            QCoreApplication::sendEvent(&view, &event);
        } else {
            QEvent event(type);
            QCoreApplication::sendEvent(&view, &event);
        }
    }
    void enterAt(QPoint local) {
        mouse = view.mapToGlobal(local);
        send(QEvent::Enter);
    }

    std::shared_ptr<platform::ManualRunLoop> loop = std::make_shared<platform::ManualRunLoop>();
    QWidget view;
    QWidget child{&view};
    QPoint mouse;
    MouseOverViewTracker tracker{view, [this] { return mouse; }};
    Heard heard;
};

TEST_F(MouseOverViewTrackerTest, ReportsEntryAndExitOnce) {
    enterAt({10, 10});
    EXPECT_TRUE(tracker.hasPendingExitCheck());
    loop->advance(3); // still inside: the checks go on
    EXPECT_EQ(heard, Heard{"entry"});
    EXPECT_TRUE(tracker.hasPendingExitCheck());
    mouse = view.mapToGlobal(QPoint(-30, 10));
    send(QEvent::Leave);
    send(QEvent::Leave);
    EXPECT_EQ(heard, (Heard{"entry", "exit"}));
    EXPECT_FALSE(tracker.hasPendingExitCheck());
}

// The check runs every second with half a second of tolerance: a missed exit is noticed
// after the first check that finds the mouse gone, never later than a second and a half.
TEST_F(MouseOverViewTrackerTest, AMissedExitIsNoticedByTheNextCheck) {
    struct Case {
        const char* name;
        QPoint gone; // where the mouse went, in the view
        bool hide;   // the widget is hidden instead
    } cases[] = {
        {"outside", {200, 10}, false},
        {"over a child", {65, 5}, false}, // only the widget itself counts
        {"the widget hidden", {10, 10}, true},
    };
    for (const Case& c : cases) {
        heard.clear();
        view.show();
        enterAt({10, 10});
        loop->advance(0.9);
        mouse = view.mapToGlobal(c.gone);
        if (c.hide) view.hide();
        EXPECT_EQ(heard, Heard{"entry"}) << c.name << ": the first check found it inside";
        loop->advance(0.6);
        EXPECT_EQ(heard, (Heard{"entry", "exit"})) << c.name;
        EXPECT_FALSE(tracker.hasPendingExitCheck()) << c.name;
        send(QEvent::Leave); // the late event reports nothing more
        loop->advance(5);
        EXPECT_EQ(heard, (Heard{"entry", "exit"})) << c.name;
    }
}

TEST(MouseOverViewTrackerLifeTest, AWidgetThatGoesEndsTheChecks) {
    auto loop = std::make_shared<platform::ManualRunLoop>();
    platform::RunLoop::setMain(loop);
    auto view = std::make_unique<QWidget>();
    view->setGeometry(0, 0, 50, 50);
    view->show();
    const QPoint mouse = view->mapToGlobal(QPoint(5, 5));
    int exits = 0;
    MouseOverViewTracker tracker(*view, [&] { return mouse; });
    tracker.setOnExit([&](QWidget&) { ++exits; });
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(mouse));
    QCoreApplication::sendEvent(view.get(), &enter);
    view.reset();
    loop->advance(1.5);
    EXPECT_FALSE(tracker.hasPendingExitCheck());
    EXPECT_EQ(tracker.view(), nullptr);
    EXPECT_EQ(exits, 0);
    platform::RunLoop::setMain(nullptr);
}

} // namespace
