/*
 * Tests QtAlerts on Qt's offscreen message boxes. Each modal test registers a callback through
 * whenMessageBoxRuns that inspects the box and presses a button or key; it then calls runModal and
 * compares the AlertResponse it returns. Sheet tests begin a box on a shown window, find it with
 * openBox, click it and check what the completion recorded, calling deletePostponed before
 * checking that the box is gone. Codes are 1000 plus the button's index in the request, and an
 * empty button list gives one "OK" button.
 */
#include "platform/desktop/qt/QtAlerts.h"

#include "platform/desktop/qt/QtWindows.h"
#include "tests/platform/desktop/qt/OffscreenApp.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextLayout>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

using platform::AlertRequest;
using platform::AlertResponse;

namespace {

// It has no suppressionTitle, so the box built from it has no check box unless a test sets one.
AlertRequest confirmation() {
    AlertRequest alert;
    alert.message = "Delete 3 clippings?";
    alert.informativeText = "You can't undo this.";
    alert.buttons = {"Delete", "Cancel"};
    return alert;
}

// The titles are sorted so the comparison ignores the order in which the box lists its buttons.
QStringList titlesOf(const QMessageBox& box) {
    QStringList titles;
    for (QAbstractButton* button : box.buttons())
        titles << button->text();
    titles.sort();
    return titles;
}

TEST(QtAlerts, ShowsTheAlertAndAnswersTheCodeOfThePressedButton) {
    struct Case {
        std::vector<std::string> buttons;
        QString press; // empty: Escape
        bool tick;
        AlertResponse expected;
    };
    // For example, "Keep" is the third button, so it gives 1002. Escape answers whichever button
    // is titled "Cancel": that is 1001 in {"Delete", "Cancel"} and 1000 in {"Cancel", "Unlock"}.
    // The tick is carried either way.
    const Case cases[] = {
        {{"Delete", "Cancel"}, "Delete", false, {1000, false}},
        {{"Delete", "Cancel"}, "Cancel", false, {1001, false}},
        {{"Delete", "Cancel"}, "Delete", true, {1000, true}},
        {{"Save", "Don't Save", "Keep"}, "Keep", false, {1002, false}},
        {{"Delete", "Cancel"}, "", true, {1001, true}},
        {{"Cancel", "Unlock"}, "", false, {1000, false}},
        {{}, "OK", false, {1000, false}},
    };
    platform::QtAlerts alerts;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.press.toStdString() + " of " + std::to_string(c.buttons.size()));
        AlertRequest alert = confirmation();
        alert.buttons = c.buttons;
        alert.suppressionTitle = "Don't show this confirmation again";

        QStringList expectedTitles;
        for (const std::string& title : c.buttons)
            expectedTitles << QString::fromStdString(title);
        // This mirrors the rule that an empty list becomes a single "OK".
        if (expectedTitles.isEmpty()) expectedTitles << "OK";
        expectedTitles.sort();

        whenMessageBoxRuns([&](QMessageBox& box) {
            EXPECT_EQ(box.text(), "Delete 3 clippings?");
            EXPECT_EQ(QTextDocumentFragment::fromHtml(box.informativeText()).toPlainText(),
                      "You can't undo this.");
            EXPECT_EQ(titlesOf(box), expectedTitles);
            ASSERT_NE(box.checkBox(), nullptr);
            EXPECT_EQ(box.checkBox()->text(), "Don't show this confirmation again");
            // The check box starts unticked whatever the previous case left.
            EXPECT_FALSE(box.checkBox()->isChecked());
            box.checkBox()->setChecked(c.tick);
            if (c.press.isEmpty()) {
                QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                QApplication::sendEvent(&box, &escape);
            } else {
                QAbstractButton* button = buttonTitled(box, c.press);
                ASSERT_NE(button, nullptr);
                button->click();
            }
        });
        EXPECT_EQ(alerts.runModal(alert), c.expected);
    }
}

// Return answers 1000 even though the first button is titled "Cancel". The default button is the
// first one, not the one that looks safest.
TEST(QtAlerts, ReturnPressesTheFirstButton) {
    platform::QtAlerts alerts;
    AlertRequest alert = confirmation();
    alert.buttons = {"Cancel", "Delete"};
    whenMessageBoxRuns([](QMessageBox& box) {
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(&box, &enter);
    });
    EXPECT_EQ(alerts.runModal(alert).code, 1000);
}

// Without a suppressionTitle the box has no check box, and the response's flag stays false.
TEST(QtAlerts, WithoutCheckBoxTheAlertHasNone) {
    platform::QtAlerts alerts;
    whenMessageBoxRuns([](QMessageBox& box) {
        EXPECT_EQ(box.checkBox(), nullptr);
        buttonTitled(box, "Cancel")->click();
    });
    EXPECT_EQ(alerts.runModal(confirmation()), (AlertResponse{1001, false}));
}

// secondButton ties "Delete" (index 1) to the check box. The button follows the tick both ways
// while "Cancel" stays enabled, and the final click answers 1001 with the tick set.
TEST(QtAlerts, AButtonTiedToTheCheckBoxWorksOnlyWhileItIsTicked) {
    platform::QtAlerts alerts;
    AlertRequest alert = confirmation();
    alert.style = platform::AlertStyle::critical;
    alert.buttons = {"Cancel", "Delete"};
    alert.suppressionTitle = "Override the lock for this operation";
    alert.buttonEnabledBySuppression = AlertResponse::secondButton;
    whenMessageBoxRuns([](QMessageBox& box) {
        EXPECT_EQ(box.icon(), QMessageBox::Critical);
        QAbstractButton* action = buttonTitled(box, "Delete");
        EXPECT_FALSE(action->isEnabled());
        action->click(); // a disabled button ignores clicks
        EXPECT_TRUE(box.isVisible());
        box.checkBox()->setChecked(true);
        EXPECT_TRUE(action->isEnabled());
        box.checkBox()->setChecked(false);
        EXPECT_FALSE(action->isEnabled());
        EXPECT_TRUE(buttonTitled(box, "Cancel")->isEnabled());
        box.checkBox()->setChecked(true);
        action->click();
    });
    EXPECT_EQ(alerts.runModal(alert), (AlertResponse{1001, true}));
}

// Tags and ampersands must reach the screen literally. The informative text is read back through
// fromHtml, so it may be held as escaped HTML as long as it reads as written.
TEST(QtAlerts, TextsAreShownAsWrittenNotAsMarkup) {
    platform::QtAlerts alerts;
    AlertRequest alert = confirmation();
    alert.message = "Delete <b>all</b> & more?";
    alert.informativeText = "The clipping \"<a href='x'>link</a>\" goes too.";
    whenMessageBoxRuns([&](QMessageBox& box) {
        EXPECT_EQ(box.textFormat(), Qt::PlainText);
        EXPECT_EQ(box.text().toStdString(), alert.message);
        EXPECT_EQ(
            QTextDocumentFragment::fromHtml(box.informativeText()).toPlainText().toStdString(),
            alert.informativeText);
        buttonTitled(box, "Cancel")->click();
    });
    alerts.runModal(alert);
}

// Where each line of the label's text breaks when laid out at the label's width, and whether
// every line fits that width.
struct LabelLines {
    // The lines that a line of the same paragraph follows.
    std::vector<QString> broken;
    // It starts true and is cleared by the first line that is wider than the label.
    bool fit = true;
};

// Lays the label's text out again in a QTextDocument, using the label's font, no margin and the
// label's contents width. Only lines followed by another line of the same block are recorded,
// because the last line of a paragraph ends at the paragraph's end, not at a wrap.
LabelLines linesOf(const QLabel& label) {
    QTextDocument document;
    document.setDefaultFont(label.font());
    // The label's format is matched so that escaped HTML lays out as the text it shows.
    if (label.textFormat() == Qt::PlainText)
        document.setPlainText(label.text());
    else
        document.setHtml(label.text());
    document.setDocumentMargin(0);
    const double width = label.contentsRect().width();
    document.setTextWidth(width);
    LabelLines found;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        const QTextLayout* layout = block.layout();
        for (int index = 0; layout && index < layout->lineCount(); ++index) {
            const QTextLine line = layout->lineAt(index);
            if (index + 1 < layout->lineCount())
                found.broken.push_back(block.text().mid(line.textStart(), line.textLength()));
            // The half pixel allows for rounding between fractional line widths and the label's
            // integer width.
            if (line.naturalTextWidth() > width + 0.5) found.fit = false;
        }
    }
    return found;
}

// A long text (a cause the sync server gave, with its host and user in it) wraps between its
// words within the box, which stays on the screen: no line is cut at the box's edge or
// broken inside a word.
TEST(QtAlerts, ALongTextWrapsBetweenItsWordsWithinTheBox) {
    platform::QtAlerts alerts;
    AlertRequest alert;
    alert.message = "Unable to sync your Tovrelle data with Sync Server!";
    alert.informativeText =
        "The user name or password for the sync server sync.example.org is wrong: connection "
        "to server at \"sync.example.org\" (192.0.2.7), port 5432 failed: FATAL:  password "
        "authentication failed for user \"tovrelle\"\n\nTo enable syncing, please sign in to "
        "Sync Server: check the sync server and its sign-in in Tovrelle's Preferences.";
    whenMessageBoxRuns([&](QMessageBox& box) {
        // The box's frame must not be wider than the available screen, and each label must end
        // inside the box's contents.
        const QRect screen = box.screen()->availableGeometry();
        EXPECT_LE(box.frameGeometry().width(), screen.width()) << "wider than the screen";
        // These are the object names of the message box's own text and informative-text labels.
        for (const char* name : {"qt_msgbox_label", "qt_msgbox_informativelabel"}) {
            SCOPED_TRACE(name);
            const auto* label = box.findChild<QLabel*>(name);
            ASSERT_NE(label, nullptr);
            EXPECT_LE(label->geometry().right(), box.contentsRect().right());
            const LabelLines laidOut = linesOf(*label);
            EXPECT_TRUE(laidOut.fit) << "a line runs past the box's edge";
            // A wrap is allowed only after a space or a LineSeparator, never inside a word.
            for (const QString& line : laidOut.broken)
                EXPECT_TRUE(line.endsWith(u' ') || line.endsWith(QChar::LineSeparator))
                    << "broken inside a word: \"" << line.toStdString() << "\"";
        }
        buttonTitled(box, "OK")->click();
    });
    alerts.runModal(alert);
}

// Each test gets a new shown 400×300 window. The record_ completion appends every response to
// answers_, so the vector's length counts how often the completion ran.
class QtAlertSheets : public testing::Test {
protected:
    void SetUp() override {
        window_ = std::make_unique<QWidget>();
        window_->resize(400, 300);
        window_->show();
    }
    void TearDown() override { deletePostponed(); }

    // A visible top-level box (parentless, application-modal) is preferred; otherwise a child box
    // of the window is returned. The result is null once window_ has been reset and no top-level
    // box is visible.
    QMessageBox* openBox() const {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) return box;
        return window_ ? window_->findChild<QMessageBox*>() : nullptr;
    }

    std::unique_ptr<QWidget> window_;
    platform::QtAlerts alerts_;
    std::vector<AlertResponse> answers_;
    platform::Alerts::Completion record_ = [this](const AlertResponse& r) {
        answers_.push_back(r);
    };
};

TEST_F(QtAlertSheets, ASheetBlocksOnlyItsWindowAndAnswersThroughTheCompletion) {
    AlertRequest alert = confirmation();
    alert.suppressionTitle = "Don't show this confirmation again";
    alerts_.beginSheet(alert, platform::windowIDOf(window_.get()), record_);

    QMessageBox* box = openBox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->parentWidget(), window_.get());
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    EXPECT_TRUE(box->isVisible());
    EXPECT_TRUE(answers_.empty());

    // The QPointer becomes null only when the box is deleted. The checks show that the click
    // answers at once and that deletion waits for deletePostponed.
    QPointer<QMessageBox> gone(box);
    box->checkBox()->setChecked(true);
    buttonTitled(*box, "Delete")->click();
    EXPECT_EQ(answers_, (std::vector<AlertResponse>{{1000, true}}));
    deletePostponed();
    EXPECT_TRUE(gone.isNull());
}

TEST_F(QtAlertSheets, WithoutAKnownWindowTheSheetBlocksTheWholeProgram) {
    // WindowID::none and an ID that matches no window both give a parentless, application-modal
    // box.
    for (platform::WindowID window : {platform::WindowID::none, platform::WindowID{0x7fffffff}}) {
        alerts_.beginSheet(confirmation(), window, record_);
        QMessageBox* box = openBox();
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->parentWidget(), nullptr);
        EXPECT_EQ(box->windowModality(), Qt::ApplicationModal);
        buttonTitled(*box, "Cancel")->click();
        // Disposing of each closed box before the next pass keeps openBox from finding the
        // previous one.
        deletePostponed();
    }
    EXPECT_EQ(answers_, (std::vector<AlertResponse>{{1001, false}, {1001, false}}));
}

TEST_F(QtAlertSheets, ASheetClosedWithItsWindowAnswersAbortedOnce) {
    alerts_.beginSheet(confirmation(), platform::windowIDOf(window_.get()), record_);
    ASSERT_NE(openBox(), nullptr);
    // Destroying the window while the sheet is still open must call the completion exactly once,
    // with aborted and no tick.
    window_.reset();
    deletePostponed();
    EXPECT_EQ(answers_, (std::vector<AlertResponse>{{AlertResponse::aborted, false}}));
}

// A child maps to its top-level window's ID, and the ID maps back to that top-level widget. Null
// and none map to each other in both directions.
TEST(QtWindows, ConvertsBetweenWidgetsAndWindowIDs) {
    QWidget window;
    auto* child = new QWidget(&window);
    window.show();
    const platform::WindowID id = platform::windowIDOf(&window);
    EXPECT_NE(id, platform::WindowID::none);
    EXPECT_EQ(platform::windowIDOf(child), id);
    EXPECT_EQ(platform::widgetWithWindowID(id), &window);
    EXPECT_EQ(platform::windowIDOf(nullptr), platform::WindowID::none);
    EXPECT_EQ(platform::widgetWithWindowID(platform::WindowID::none), nullptr);
}

} // namespace
