// The small interface controls: clickable address fields, editing notices, the command-key
// text view, the appearance monitor, the theme and the outline of self-drawn items.
#include "foundation/widgets/AppearanceMonitor.h"
#include "foundation/widgets/CommandKeysAcceptingTextView.h"
#include "foundation/widgets/EditableTextField.h"
#include "foundation/widgets/UITheme.h"
#include "foundation/widgets/URLField.h"
#include "foundation/widgets/UniqueItemsOutlineVC.h"
#include "platform/base/ManualRunLoop.h"
#include "platform/base/RunLoop.h"
#include "platform/desktop/fake/FakeWorkspace.h"
#include "tests/platform/desktop/qt/OffscreenApp.h"

#include <QEnterEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <gtest/gtest.h>

namespace {

// Sends an enter event straight to the widget, as the window system does when the mouse arrives;
// the point lies inside even a small widget.
void enter(QWidget& widget) {
    QEnterEvent event(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    QApplication::sendEvent(&widget, &event);
}
void leave(QWidget& widget) {
    QEvent event(QEvent::Leave);
    QApplication::sendEvent(&widget, &event);
}
// A press and then a release of the left button at the same point make one click.
void click(QWidget& widget) {
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent event(type, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(&widget, &event);
    }
}
// The colour the widget paints its text with, so a changed palette shows up here.
QColor textColor(const QWidget& widget) {
    return widget.palette().color(widget.foregroundRole());
}

class URLFieldTest : public testing::Test {
protected:
    void SetUp() override {
        platform::RunLoop::setMain(loop); // the fields' mouse-over checks run on it
        // The fake workspace records each address that a click opens.
        platform::Workspace::setShared(workspace);
        field.resize(200, 24);
        // Without this block the field finds no address at all, as a later test shows.
        field.enabler().setURLFromString(
            [](const std::string& text) { return platform::URL::parse(text); });
    }
    void TearDown() override {
        platform::Workspace::setShared(nullptr);
        platform::RunLoop::setMain(nullptr);
    }

    std::shared_ptr<platform::ManualRunLoop> loop = std::make_shared<platform::ManualRunLoop>();
    std::shared_ptr<platform::FakeWorkspace> workspace =
        std::make_shared<platform::FakeWorkspace>();
    URLField field;
};

// Clipping texts come from other programs: a click opens web and file addresses only.
TEST_F(URLFieldTest, AClickOpensWebAndFileAddressesOnly) {
    struct Case {
        const char* text;
        bool opens;
    };
    // Only the http, https and file schemes open, in any letter case; other schemes and plain text
    // open nothing.
    const Case cases[] = {
        {"https://example.org/a", true},
        {"http://example.org", true},
        {"HTTPS://EXAMPLE.ORG", true},
        {"file:///home/ann/notes.txt", true},
        {"mailto:ann@example.org", false},
        {"javascript:alert(1)", false},
        {"TazmirPasteHelper2.2.1OrAbove://?keyCode=9", false},
        {"smb://server/share", false},
        {"not an address", false},
    };
    for (const Case& row : cases) {
        field.setText(row.text);
        // Counted as a difference, since the fake keeps every address opened so far in this test.
        const std::size_t before = workspace->openedURLs().size();
        click(field);
        EXPECT_EQ(workspace->openedURLs().size() - before, row.opens ? 1u : 0u) << row.text;
    }
}

TEST_F(URLFieldTest, TheAddressTakesTheLinkColourWhileTheMouseIsOver) {
    field.setText("https://example.org");
    const QColor plain = textColor(field);
    enter(field);
    EXPECT_TRUE(field.enabler().colorChanged());
    EXPECT_EQ(textColor(field), QColor::fromRgbF(0, 0.41015625f, 0.84765625f, 1));
    leave(field);
    // Leaving restores exactly the colour the palette had before.
    EXPECT_FALSE(field.enabler().colorChanged());
    EXPECT_EQ(textColor(field), plain);
}

// The window system may never report the mouse leaving (it left through another window,
// or the field moved away under it): the colour still goes back, at the next check.
TEST_F(URLFieldTest, TheColourGoesBackWhenTheMouseLeftUnreported) {
    QWidget window;
    window.setGeometry(100, 100, 300, 100);
    QLabel label("https://example.org", &window);
    label.setGeometry(10, 10, 200, 20);
    window.show();
    QPoint mouse = label.mapToGlobal(QPoint(2, 2));
    // The enabler reads the mouse position from this function, so the test moves the mouse by
    // changing the point, with no event.
    URLFieldEnabler enabler(&label, [&] { return mouse; });
    enabler.setURLFromString([](const std::string& text) { return platform::URL::parse(text); });
    const QColor plain = textColor(label);

    enter(label);
    enter(label); // twice, with no exit between
    ASSERT_TRUE(enabler.colorChanged());
    // 2.5 seconds on the manual loop runs the checks due by then; the mouse is still inside, so
    // the colour stays.
    loop->advance(2.5); // still over it
    EXPECT_TRUE(enabler.colorChanged());
    mouse = label.mapToGlobal(QPoint(2, 40)); // below it, unreported
    // After another 1.5 seconds a check finds the mouse outside and restores the plain colour.
    loop->advance(1.5);
    EXPECT_FALSE(enabler.colorChanged());
    EXPECT_EQ(textColor(label), plain);
    ASSERT_TRUE(enabler.mouseOverTracker());
    // With the colour restored, no further exit check is left pending.
    EXPECT_FALSE(enabler.mouseOverTracker()->hasPendingExitCheck());

    leave(label); // the late leave changes nothing
    EXPECT_EQ(textColor(label), plain);
}

TEST_F(URLFieldTest, WithoutAnAddressNothingChangesOrOpens) {
    // Plain words hold no address, so entering changes no colour and the click opens nothing.
    field.setText("plain words");
    enter(field);
    EXPECT_FALSE(field.enabler().colorChanged());
    click(field);

    // No block that finds addresses: not even a real address counts.
    QLabel label("https://example.org");
    // An enabler given only the label, with no block that finds addresses yet.
    URLFieldEnabler enabler(&label);
    enter(label);
    EXPECT_FALSE(enabler.colorChanged());
    click(label);
    EXPECT_TRUE(workspace->openedURLs().empty());

    // A click of its own, on a label.
    std::vector<std::string> clicked;
    enabler.setURLFromString([](const std::string& text) { return platform::URL::parse(text); });
    // Once a handler is set, a click passes it the parsed address, read back here as its absolute
    // string.
    enabler.setOnClickingURL(
        [&](const platform::URL& url) { clicked.push_back(url.absoluteString()); });
    // Sized so that the click point (2, 2) falls inside the label.
    label.resize(200, 20);
    click(label);
    EXPECT_EQ(clicked, (std::vector<std::string>{"https://example.org"}));
}

TEST(EditableTextFieldTest, SaysWhenEditingBeginsAndEnds) {
    QWidget window;
    auto* field = new EditableTextField(&window);
    auto* other = new QLineEdit(&window);
    std::vector<std::string> log;
    field->setOnBeginEditing([&] { log.push_back("begin"); });
    field->setOnEndEditing([&] { log.push_back("end"); });
    window.show();
    // The window must be active for focus changes to reach the field.
    QApplication::setActiveWindow(&window);
    field->setFocus();
    // Return is sent while the field has focus, and moving focus away then ends editing; only the
    // first two entries are checked, so more may follow.
    QKeyEvent returnKey(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(field, &returnKey);
    other->setFocus();
    EXPECT_GE(log.size(), 2u);
    EXPECT_EQ(log.front(), "begin");
    EXPECT_EQ(log.at(1), "end");
}

TEST(CommandKeysAcceptingTextViewTest, TheInterceptorHasTheFirstWord) {
    CommandKeysAcceptingTextView view;
    view.setPlainText("abc");
    std::vector<int> offered;
    bool takes = true;
    // The interceptor sees each key press first; returning true takes the key from the view.
    view.setInterceptor([&](const QKeyEvent& event) {
        offered.push_back(event.key());
        return takes;
    });
    QKeyEvent selectAll(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier);
    QApplication::sendEvent(&view, &selectAll);
    EXPECT_FALSE(view.textCursor().hasSelection()) << "taken by the interceptor";
    takes = false;
    QApplication::sendEvent(&view, &selectAll);
    EXPECT_EQ(view.textCursor().selectedText(), "abc");
    EXPECT_EQ(offered, (std::vector<int>{Qt::Key_A, Qt::Key_A}));

    // The edit keys are claimed before any shortcut of the window.
    QKeyEvent copy(QEvent::ShortcutOverride, Qt::Key_C, Qt::ControlModifier);
    // Started as ignored, so only the view's own handling can accept it.
    copy.ignore();
    QApplication::sendEvent(&view, &copy);
    EXPECT_TRUE(copy.isAccepted());
    QKeyEvent other(QEvent::ShortcutOverride, Qt::Key_K, Qt::ControlModifier);
    other.ignore();
    QApplication::sendEvent(&view, &other);
    // A key that is not an edit key is left to the window's shortcuts.
    EXPECT_FALSE(other.isAccepted());
}

TEST(AppearanceMonitorTest, ReportsTheSwitchToDarkAndBack) {
    QWidget view;
    std::vector<bool> changes;
    // The callback gets true when the view turns dark and false when it turns light again.
    auto monitor =
        AppearanceMonitor::monitorView(&view, [&](bool dark) { changes.push_back(dark); });
    QPalette dark = view.palette();
    // A window colour of (30, 30, 30) counts as dark; (240, 240, 240) below counts as light.
    dark.setColor(QPalette::Window, QColor(30, 30, 30));
    view.setPalette(dark);
    EXPECT_TRUE(monitor->hasDarkAppearance());
    QPalette light = view.palette();
    light.setColor(QPalette::Window, QColor(240, 240, 240));
    view.setPalette(light);
    EXPECT_EQ(changes, (std::vector<bool>{true, false}));
    // Destroying the monitor ends the callbacks, though the view lives on.
    monitor.reset();
    view.setPalette(dark);
    EXPECT_EQ(changes.size(), 2u) << "no calls after the monitor went";
}

TEST(UIThemeTest, OneThemeForTheProcessReplacedWhole) {
    // The first call makes a shared theme, and the next call returns the same one.
    const auto first = UITheme::current();
    EXPECT_EQ(UITheme::current(), first);
    EXPECT_FALSE(first->tintColor());
    auto theme = std::make_shared<UITheme>();
    theme->setTintColor(QColor(Qt::red));
    UITheme::setCurrent(theme);
    EXPECT_EQ(UITheme::current()->tintColor(), QColor(Qt::red));
    // Setting null clears the theme; the next call makes a new one.
    UITheme::setCurrent(nullptr);
    EXPECT_NE(UITheme::current(), nullptr) << "made anew on use";
}

// A row object whose view is a label of a given height, so the tests can tell whether rows take
// their views' heights.
class Row : public UniqueItemsOutlineVC::RepresentedObject {
public:
    explicit Row(int height) : height_(height) {}
    QWidget* makeView() override {
        auto* view = new QLabel("row");
        view->resize(100, height_);
        return view;
    }

private:
    int height_;
};

TEST(UniqueItemsOutlineVCTest, RowsShowTheirOwnViewsAndExpansionSurvivesAReload) {
    using Node = UniqueItemsOutlineVC::Node;
    // A root without an object, whose two children are a row of 30 with children of 20 and 40, and
    // a row of 50.
    auto root = Node::make(
        nullptr, {Node::make(std::make_shared<Row>(30), {Node::make(std::make_shared<Row>(20)),
                                                         Node::make(std::make_shared<Row>(40))}),
                  Node::make(std::make_shared<Row>(50))});
    QTreeWidget tree;
    // The third argument names the column that shows each row's own view.
    UniqueItemsOutlineVC outline(&tree, root, "item");
    outline.setColumnIdentifiers({"on", "item"});
    // The "on" column gets a label from the maker, and any other identifier gets null.
    outline.setColumnViewMaker([](const std::string& identifier) {
        return identifier == "on" ? new QLabel("x") : nullptr;
    });
    outline.reloadData();
    ASSERT_EQ(tree.topLevelItemCount(), 2);
    QTreeWidgetItem* first = tree.topLevelItem(0);
    EXPECT_NE(qobject_cast<QLabel*>(tree.itemWidget(first, 0)), nullptr);
    // The item column shows the row's own view and takes its height of 30 in the size hint; the
    // child at index 1 takes 40.
    EXPECT_EQ(tree.itemWidget(first, 1)->height(), 30);
    EXPECT_EQ(first->sizeHint(1).height(), 30);
    EXPECT_EQ(first->child(1)->sizeHint(1).height(), 40);

    const Node* second = root->children[0]->children[1].get();
    // Items are remembered by index path: the second child of the first top-level row is {0, 1}. A
    // path past the children or an empty one finds nothing, and null maps to an empty path.
    EXPECT_EQ(outline.persistentObjectForItem(second), (IndexPath{0, 1}));
    EXPECT_EQ(outline.itemForPersistentObject({0, 1}).get(), second);
    EXPECT_EQ(outline.itemForPersistentObject({0, 5}), nullptr);
    EXPECT_EQ(outline.itemForPersistentObject({}), nullptr);
    EXPECT_EQ(outline.persistentObjectForItem(nullptr), IndexPath());

    first->setExpanded(true);
    const auto expanded = outline.expandedItems();
    // Only the expanded top-level row is listed, as the path {0}.
    EXPECT_EQ(expanded, (std::vector<IndexPath>{{0}}));
    outline.reloadData();
    // Reloading rebuilds the items collapsed, so the paths must be saved before and applied after.
    EXPECT_FALSE(tree.topLevelItem(0)->isExpanded());
    outline.expandItems(expanded);
    EXPECT_TRUE(tree.topLevelItem(0)->isExpanded());
}

} // namespace
