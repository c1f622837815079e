// The status-area icon's controller: one icon however often it is installed, the picture
// that suits the desktop's colour scheme, read again when the theme changes, and the clicks.
#include "app/application/TrayIconController.h"

#include "tests/platform/desktop/qt/OffscreenApp.h"
#include "tests/support/ScratchFolder.h"

#include <QPalette>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

// Makes a 16 by 16 image of one colour. The tests compare the tray icon's picture against these
// with QImage equality, so the bright (white) and dark (black) pictures can be told apart exactly.
QImage filled(Qt::GlobalColor color) {
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(color);
    return image;
}

// Restores an environment variable when it goes.
class KeptVariable {
public:
    // Remembers the variable's value at construction, or leaves value_ empty when it was unset.
    explicit KeptVariable(const char* name) : name_(name) {
        if (const char* value = std::getenv(name)) value_ = value;
    }
    // Puts the remembered value back, or unsets the variable if it had none, so a test's setenv
    // calls stay inside the test.
    ~KeptVariable() {
        if (value_)
            setenv(name_, value_->c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> value_;
};

// Points XDG_CONFIG_HOME at a scratch folder, unsets GTK_THEME and saves the application palette,
// so each test starts with no desktop settings at all.
class TrayIconControllerTest : public testing::Test {
protected:
    void SetUp() override {
        original_ = QApplication::palette();
        setenv("XDG_CONFIG_HOME", config_.path().c_str(), 1);
        unsetenv("GTK_THEME");
        controller_.setBrightIconImage(filled(Qt::white));
        controller_.setDarkIconImage(filled(Qt::black));
    }
    void TearDown() override { QApplication::setPalette(original_); }

    // Creates the parent folders first because names such as "gtk-3.0/settings.ini" sit in
    // subfolders the scratch folder doesn't have.
    void write(const std::string& file, const std::string& contents) {
        std::filesystem::create_directories(std::filesystem::path(config_ / file).parent_path());
        config_.writeFile(file, contents);
    }

    // Declared before config_ and controller_, so the two keepers read the environment before
    // SetUp changes it, and are destroyed last, restoring it only after the controller and folder
    // are gone.
    KeptVariable configHome_{"XDG_CONFIG_HOME"};
    KeptVariable gtkTheme_{"GTK_THEME"};
    ScratchFolder config_;
    QPalette original_;
    TrayIconController controller_;
};

// Installing twice must leave the very same icon object in place, checked by pointer; uninstalling
// drops it, so trayIcon() returns null afterwards.
TEST_F(TrayIconControllerTest, ASecondInstallKeepsTheOneIcon) {
    controller_.installTrayIcon();
    TrayIcon* icon = controller_.trayIcon();
    ASSERT_NE(icon, nullptr);
    controller_.installTrayIcon();
    EXPECT_EQ(controller_.trayIcon(), icon);
    controller_.uninstallTrayIcon();
    EXPECT_EQ(controller_.trayIcon(), nullptr);
}

TEST_F(TrayIconControllerTest, TheDesktopsColourSchemeComesFromItsSettings) {
    using Scheme = TrayIconController::ColorScheme;
    struct Case {
        const char* what;
        const char* gtkTheme; // null: unset
        std::vector<std::pair<std::string, std::string>> files;
        Scheme expected;
    };
    const std::string preferDark = "[Settings]\ngtk-application-prefer-dark-theme=1\n";
    const std::string adwaita = "[Settings]\ngtk-theme-name=Adwaita\n";
    // GTK_THEME outranks settings.ini in both directions, the gtk-4.0 file is read before gtk-3.0,
    // spaces around '=' are allowed, and kdeglobals' ColorScheme is also read.
    const Case cases[] = {
        {"nothing said", nullptr, {}, Scheme::unknown},
        {"a dark GTK_THEME", "Adwaita:dark", {{"gtk-3.0/settings.ini", adwaita}}, Scheme::dark},
        {"a light GTK_THEME", "Adwaita", {{"gtk-3.0/settings.ini", preferDark}}, Scheme::light},
        {"GTK 3 prefers dark", nullptr, {{"gtk-3.0/settings.ini", preferDark}}, Scheme::dark},
        {"a dark GTK 3 theme",
         nullptr,
         {{"gtk-3.0/settings.ini", "[Settings]\ngtk-theme-name = Arc-Dark\n"}},
         Scheme::dark},
        {"a light GTK 3 theme", nullptr, {{"gtk-3.0/settings.ini", adwaita}}, Scheme::light},
        {"GTK 4 first",
         nullptr,
         {{"gtk-4.0/settings.ini", adwaita}, {"gtk-3.0/settings.ini", preferDark}},
         Scheme::light},
        {"KDE's scheme",
         nullptr,
         {{"kdeglobals", "[General]\nColorScheme=BreezeDark\n"}},
         Scheme::dark},
        {"KDE's light scheme",
         nullptr,
         {{"kdeglobals", "[General]\nColorScheme=Breeze\n"}},
         Scheme::light},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Empties the config folder for each case, so files written by an earlier case can't
        // decide a later one.
        std::filesystem::remove_all(config_.path());
        std::filesystem::create_directories(config_.path());
        if (c.gtkTheme)
            setenv("GTK_THEME", c.gtkTheme, 1);
        else
            unsetenv("GTK_THEME");
        for (const auto& [file, contents] : c.files)
            write(file, contents);
        EXPECT_EQ(TrayIconController::desktopColorScheme(), c.expected);
    }
}

// The picture follows the desktop's scheme, read again when the theme changes; without one,
// the light ink of most desktops' dark panels. The application's palette is no guide: the
// panel is the tray host's.
TEST_F(TrayIconControllerTest, ThePictureFollowsTheDesktopsColourScheme) {
    // The palette is light, yet with no scheme known the tray counts as dark and shows the white
    // picture.
    QPalette light = QApplication::palette();
    light.setColor(QPalette::Window, Qt::white);
    QApplication::setPalette(light);
    controller_.installTrayIcon();
    EXPECT_TRUE(controller_.isTrayDark());
    EXPECT_EQ(controller_.trayIcon()->image(), filled(Qt::white));

    // The settings file alone changes nothing until a palette change makes the controller read the
    // scheme again; Adwaita then gives a light tray and the black picture.
    write("gtk-3.0/settings.ini", "[Settings]\ngtk-theme-name=Adwaita\n");
    QPalette changed = light;
    changed.setColor(QPalette::Window, QColor(0xF0, 0xF0, 0xF0));
    QApplication::setPalette(changed);
    EXPECT_FALSE(controller_.isTrayDark());
    EXPECT_EQ(controller_.trayIcon()->image(), filled(Qt::black)) << "swapped on the change";
}

TEST_F(TrayIconControllerTest, ClicksRunTheirBlocks) {
    int left = 0, right = 0;
    controller_.setOnLeftClick([&] { ++left; });
    controller_.setOnRightClick([&] { ++right; });
    controller_.installTrayIcon();
    // A Trigger activation runs the left-click block and a Context activation runs the right-click
    // block, each exactly once.
    auto& item = controller_.trayIcon()->statusItem();
    emit item.activated(QSystemTrayIcon::Trigger);
    emit item.activated(QSystemTrayIcon::Context);
    EXPECT_EQ(left, 1);
    EXPECT_EQ(right, 1);
}

} // namespace
