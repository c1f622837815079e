/*
 * Exercises the OV widget helpers against real Qt widgets in an offscreen application. It covers
 * row visibility and row-height updates on a table scrolled by the pixel, pictures of a widget
 * with and without its children, and the checked-state icon of a checkable button. It also covers
 * screen size and scale, and the walk up the parent chain for a named slot or signal. The table
 * tests share one fixture whose rows all start at RowHeight pixels. The other tests build their
 * widgets inline, and the single-color widget and the paint counter let results be checked pixel
 * by pixel and event by event.
 */
#include "foundation/widgets/WidgetExtras.h"

#include "platform/image/QtImage.h"
#include "tests/platform/desktop/qt/OffscreenApp.h"

#include <QEvent>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTableView>
#include <gtest/gtest.h>
#include <string>

namespace {

constexpr int RowHeight = 20;
constexpr int RowCount = 50;

QColor colorAt(const QImage& image, int x, int y) {
    return image.pixelColor(x, y);
}

// Builds a square of one color and converts it to the platform image type that the OV calls take.
platform::Image filled(QColor color, int side = 16) {
    QImage image(side, side, QImage::Format_ARGB32);
    image.fill(color);
    return platform::QtImage::image(image);
}

// A shown table of RowCount rows, RowHeight pixels each, scrolled by the pixel.
class Table : public testing::Test {
protected:
    void SetUp() override {
        model_.setRowCount(RowCount);
        model_.setColumnCount(1);
        for (int row = 0; row < RowCount; ++row)
            model_.setItem(row, 0, new QStandardItem(QString::number(row)));
        table_.setModel(&model_);
        table_.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        // Lowering the header's minimum keeps any larger minimum from raising rows above
        // RowHeight.
        table_.verticalHeader()->setMinimumSectionSize(1);
        table_.verticalHeader()->setDefaultSectionSize(RowHeight);
        // Interactive mode keeps each row at the height set on it rather than following size
        // hints, so a row's height changes only when something resizes it.
        table_.verticalHeader()->setSectionResizeMode(QHeaderView::Interactive);
        table_.setShowGrid(false); // the grid line would add a pixel to measured rows
        table_.resize(200, 200);
        table_.show();
        // Delivers the pending show and layout events, so the viewport has its final height before
        // a test measures it.
        QCoreApplication::processEvents();
    }

    QStandardItemModel model_;
    QTableView table_;
};

TEST_F(Table, RowIsVisibleWhenAnyPartIsInTheViewport) {
    const int scrolled = 30; // row 0 above the view, row 1 half in it
    table_.verticalScrollBar()->setValue(scrolled);
    const int viewHeight = table_.viewport()->height();
    // With more than three rows of height in view, rows 1 and 2 and the shifted row 4 (now at
    // 60..79) all fall inside the view, which starts at 30.
    ASSERT_GT(viewHeight, 3 * RowHeight);
    // Row 3 hidden moves the rows after it up by one; of those, the row cut by the bottom
    // edge, and the first wholly below it.
    table_.setRowHidden(3, true);
    // The last content pixel shown is scrolled + viewHeight - 1, and dividing by RowHeight gives
    // the row there before the hiding. The + 1 accounts for hidden row 3. With viewHeight 175, 204
    // / 20 = 10, so the result is row 11, now at 200..219, which is cut by the edge at 205.
    const int lastShown = (scrolled + viewHeight - 1) / RowHeight + 1;
    // Rounds the bottom edge up to a row boundary to find the first row that starts at or below
    // it. With viewHeight 175, (30 + 175 + 19) / 20 = 11, plus 1 gives row 12 at 220..239, wholly
    // below the view.
    const int firstBelow = (scrolled + viewHeight + RowHeight - 1) / RowHeight + 1;
    // Keeps the expected hidden row inside the model, so its false result comes from scrolling and
    // not from an index out of range.
    ASSERT_LT(firstBelow, RowCount);

    const struct {
        int row;
        bool visible;
    } cases[] = {
        {0, false},  {1, true},         {2, true},           {3, false},
        {4, true},   {lastShown, true}, {firstBelow, false}, {RowCount - 1, false},
        {-1, false}, {RowCount, false},
    };
    // The last two cases check that indexes outside the model report not visible.
    for (const auto& c : cases)
        EXPECT_EQ(OV::rowIsVisible(&table_, c.row), c.visible) << "row " << c.row;
}

TEST_F(Table, RowIsVisibleAtTheTopBoundary) {
    // Row 1 ends exactly where the view begins.
    table_.verticalScrollBar()->setValue(2 * RowHeight);
    // With the view starting at 40, row 1 covers 20..39, so merely touching the edge does not
    // count as visible.
    EXPECT_FALSE(OV::rowIsVisible(&table_, 1));
    EXPECT_TRUE(OV::rowIsVisible(&table_, 2));
}

TEST_F(Table, NoteHeightChangedResizesOnlyTheNamedRows) {
    for (bool animated : {true, false}) {
        SCOPED_TRACE(animated ? "animated" : "not animated");
        // The two passes use different heights, so the second pass has to resize rows that the
        // first pass already changed.
        const int newHeight = animated ? 64 : 48;
        for (int row : {2, 3, 4})
            model_.item(row, 0)->setData(QSize(50, newHeight), Qt::SizeHintRole);
        platform::IndexSet rows;
        rows.add(2);
        rows.add(4);
        // An index past the last row has to be ignored without disturbing the named rows.
        rows.add(RowCount + 10); // not in the table
        OV::noteHeightChangedForRows(&table_, rows, animated);
        EXPECT_EQ(table_.rowHeight(2), newHeight);
        EXPECT_EQ(table_.rowHeight(4), newHeight);
        EXPECT_EQ(table_.rowHeight(3), RowHeight); // changed, but not noted
        EXPECT_EQ(table_.rowHeight(5), RowHeight);
    }
}

// A widget that paints itself in one color, so pictures of it can be checked pixel by pixel.
class Swatch : public QWidget {
public:
    Swatch(QColor color, QWidget* parent = nullptr) : QWidget(parent), color_(color) {}

protected:
    // Fills the whole widget, so every pixel of its area in a picture has this one color.
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), color_); }

private:
    QColor color_;
};

// The picture has the widget's own size, draws shown children over the background and leaves
// hidden children out, whether or not the widget was ever shown. It changes the visibility of
// neither the widget nor its children.
TEST(ImageRepresentation, IsTheWidgetsSizeWithItsShownChildren) {
    for (bool shown : {true, false}) {
        SCOPED_TRACE(shown ? "shown" : "never shown");
        Swatch view(Qt::red);
        view.resize(120, 80);
        Swatch child(Qt::blue, &view);
        child.setGeometry(10, 10, 20, 20);
        Swatch hiddenChild(Qt::green, &view);
        hiddenChild.setGeometry(60, 10, 20, 20);
        hiddenChild.hide();
        if (shown) view.show();

        const QImage image = platform::QtImage::qImage(OV::imageRepresentation(&view));
        ASSERT_EQ(image.size(), QSize(120, 80));
        EXPECT_EQ(colorAt(image, 100, 60), QColor(Qt::red));
        EXPECT_EQ(colorAt(image, 15, 15), QColor(Qt::blue));
        // The hidden child covers 60..79, so red background there proves it was not drawn.
        EXPECT_EQ(colorAt(image, 65, 15), QColor(Qt::red));
        EXPECT_EQ(view.isVisible(), shown);
        EXPECT_TRUE(hiddenChild.isHidden());
    }
}

// A widget hidden inside a shown window is still drawn in full and stays hidden afterwards.
TEST(ImageRepresentation, DrawsAHiddenWidgetAndLeavesItHidden) {
    QWidget window;
    window.resize(100, 100);
    Swatch view(Qt::blue, &window);
    view.setGeometry(0, 0, 30, 40);
    window.show();
    view.hide();

    const QImage image = platform::QtImage::qImage(OV::imageRepresentation(&view));
    ASSERT_EQ(image.size(), QSize(30, 40));
    EXPECT_EQ(colorAt(image, 5, 5), QColor(Qt::blue));
    EXPECT_TRUE(view.isHidden());
}

TEST(ImageRepresentation, IsNullForAnEmptyWidget) {
    QWidget view;
    // A zero width leaves nothing to draw, so the result is a null image.
    view.resize(0, 10);
    EXPECT_TRUE(OV::imageRepresentation(&view).isNull());
}

// Counts the paint events the widget gets.
class PaintCount : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        // Returning false lets every paint reach the button, so counting does not change what is
        // drawn.
        return false;
    }
};

TEST(ReloadAlternateImage, ChangesTheCheckedIconOnly) {
    QPushButton button;
    button.setCheckable(true);
    button.setChecked(true);
    button.setIcon(QIcon(QPixmap::fromImage(platform::QtImage::qImage(filled(Qt::red)))));
    button.show();
    QCoreApplication::processEvents();
    PaintCount count;
    // Installed after the first paints have been processed; each pass compares counts before and
    // after the call.
    button.installEventFilter(&count);

    // Reads the center pixel of the icon's 16 x 16 pixmap in the given state.
    auto stateColor = [&](QIcon::State state) {
        return button.icon()
            .pixmap(QSize(16, 16), 1.0, QIcon::Normal, state)
            .toImage()
            .pixelColor(8, 8);
    };
    // Two colors in turn show that replacing an alternate image that is already set works as well
    // as setting the first one.
    for (QColor alternate : {QColor(Qt::blue), QColor(Qt::green)}) {
        SCOPED_TRACE(alternate.name().toStdString());
        const int paintsBefore = count.paints;
        OV::reloadAlternateImage(&button, filled(alternate));
        EXPECT_EQ(stateColor(QIcon::On), alternate);
        EXPECT_EQ(stateColor(QIcon::Off), QColor(Qt::red));
        // No event loop runs between the call and this check, so the repaint has to happen inside
        // the call.
        EXPECT_GT(count.paints, paintsBefore); // without waiting for the event loop
    }

    // An empty image clears the alternate, so the checked state falls back to the normal red icon.
    OV::reloadAlternateImage(&button, {});
    EXPECT_EQ(stateColor(QIcon::On), QColor(Qt::red));
    EXPECT_EQ(stateColor(QIcon::Off), QColor(Qt::red));
}

TEST(Screen, SizeAndScaleFactorAreThoseOfTheScreen) {
    const QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    // Compared with the screen's geometry, that is, in logical pixels rather than device pixels.
    const platform::Size size = OV::size(*screen);
    EXPECT_EQ(size.width, screen->geometry().width());
    EXPECT_EQ(size.height, screen->geometry().height());
    EXPECT_GT(size.width, 0);
    EXPECT_EQ(OV::scaleFactor(*screen), screen->devicePixelRatio());
}

TEST(FirstToRespondToSelector, WalksUpTheParentsToTheFirstThatAnswers) {
    QLabel window;
    QTableView table(&window);
    QPushButton button(&table);
    // The parent chain runs field → button → table → window; each case starts somewhere on it.
    QWidget field(&button);

    // Slots, signals and members inherited from QObject all count as answering, while plain member
    // functions do not. The walk checks the start object first and then only its parents.
    const struct {
        QObject* start;
        const char* selector;
        QObject* expected;
    } cases[] = {
        {&button, "click", &button},             // answers itself: a slot
        {&button, "clicked", &button},           // signals count too
        {&field, "click", &button},              // the nearest parent that answers
        {&field, "resizeRowToContents", &table}, // further up
        {&button, "setText", &window},           // the button's setText is no slot
        {&field, "deleteLater", &field},         // inherited from QObject
        {&field, "noSuchCommand", nullptr},      // nobody in the chain
        {&window, "click", nullptr},             // parents only, never children
        {nullptr, "click", nullptr},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OV::firstToRespondToSelector(c.start, c.selector), c.expected) << c.selector;
}

} // namespace
