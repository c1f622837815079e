// The status-area icon's controller: one icon however often it is installed, the picture
// that suits the panel's palette, swapped when the palette changes, and the clicks.
#include "app/MenubarIconController.h"

#include "tests/platform/desktop/qt/OffscreenApp.h"

#include <QPalette>
#include <gtest/gtest.h>

namespace {

// A 16×16 picture of a single colour, so two pictures compare equal exactly when they were filled
// with the same colour.
QImage filled(Qt::GlobalColor color) {
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(color);
    return image;
}

class MenubarIconControllerTest : public testing::Test {
protected:
    // Keeps the application-wide palette so TearDown can put it back, because setPanel changes it
    // for the whole process. The white picture is the bright one and the black picture is the dark
    // one.
    void SetUp() override {
        original_ = QApplication::palette();
        controller_.setBrightIconImage(filled(Qt::white));
        controller_.setDarkIconImage(filled(Qt::black));
    }
    void TearDown() override { QApplication::setPalette(original_); }

    // Only the Window role of the palette changes: in the tests below, black makes isMenubarDark
    // true and white makes it false.
    static void setPanel(Qt::GlobalColor window) {
        QPalette palette = QApplication::palette();
        palette.setColor(QPalette::Window, window);
        QApplication::setPalette(palette);
    }

    QPalette original_;
    MenubarIconController controller_;
};

TEST_F(MenubarIconControllerTest, ASecondInstallKeepsTheOneIcon) {
    controller_.installMenubarIcon();
    MenubarIcon* icon = controller_.menubarIcon();
    ASSERT_NE(icon, nullptr);
    controller_.installMenubarIcon();
    EXPECT_EQ(controller_.menubarIcon(), icon);
    controller_.uninstallMenubarIcon();
    EXPECT_EQ(controller_.menubarIcon(), nullptr);
}

TEST_F(MenubarIconControllerTest, ThePictureFollowsThePanelsPalette) {
    setPanel(Qt::black);
    controller_.installMenubarIcon();
    EXPECT_TRUE(controller_.isMenubarDark());
    // A dark panel gets the bright, white picture.
    EXPECT_EQ(controller_.menubarIcon()->image(), filled(Qt::white));
    setPanel(Qt::white);
    EXPECT_FALSE(controller_.isMenubarDark());
    // Setting the palette alone is enough for the controller to notice; no second install is
    // needed for the picture to change.
    EXPECT_EQ(controller_.menubarIcon()->image(), filled(Qt::black)) << "swapped on the change";
}

TEST_F(MenubarIconControllerTest, ClicksRunTheirBlocks) {
    int left = 0, right = 0;
    controller_.setOnLeftClick([&] { ++left; });
    controller_.setOnRightClick([&] { ++right; });
    controller_.installMenubarIcon();
    auto& item = controller_.menubarIcon()->statusItem();
    // Trigger stands for a left click and Context for a right click, and each must reach its own
    // block exactly once.
    emit item.activated(QSystemTrayIcon::Trigger);
    emit item.activated(QSystemTrayIcon::Context);
    EXPECT_EQ(left, 1);
    EXPECT_EQ(right, 1);
}

} // namespace
