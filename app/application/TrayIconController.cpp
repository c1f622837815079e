/*
 * Shows the tray icon in the colour that stands out on the desktop's theme. installTrayIcon reads
 * the scheme, makes the icon with the bright image on a dark tray or the dark image otherwise, and
 * starts watching for palette changes; after each change the scheme is read again and the image
 * set anew. uninstallTrayIcon, also run by the destructor, drops the watcher before the icon.
 */
#include "app/application/TrayIconController.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QSettings>

// Runs the block whenever the application's palette changes (a new desktop theme).
class TrayIconController::AppearanceMonitor final : public QObject {
public:
    explicit AppearanceMonitor(std::function<void()> changed) : changed_(std::move(changed)) {
        if (qApp) qApp->installEventFilter(this);
    }
    ~AppearanceMonitor() override {
        if (qApp) qApp->removeEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Returns false so that the event still goes on to the application; only the application's
        // own palette change runs the block.
        if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange) changed_();
        return false;
    }

private:
    std::function<void()> changed_;
};

TrayIconController::TrayIconController() = default;

TrayIconController::~TrayIconController() {
    uninstallTrayIcon();
}

void TrayIconController::installTrayIcon() {
    // A second call leaves the icon and its watcher as they are.
    if (trayIcon_) return;
    readDesktopColorScheme();
    // Made with its picture: a tray item without one is refused by Qt until it gets one.
    trayIcon_ = std::make_unique<TrayIcon>(isTrayDark() ? brightIconImage_ : darkIconImage_,
                                           QSize(displaySide, displaySide), traySpace, onLeftClick_,
                                           onRightClick_);
    appearanceMonitor_ = std::make_unique<AppearanceMonitor>([this] {
        readDesktopColorScheme();
        setTrayIconImage();
    });
    setTrayIconImage();
}

void TrayIconController::uninstallTrayIcon() {
    appearanceMonitor_.reset();
    trayIcon_.reset();
}

namespace {

using ColorScheme = TrayIconController::ColorScheme;

// Any name that contains "dark" in any case is dark, e.g. "Adwaita:dark"; any other non-empty name
// is light.
ColorScheme schemeOfThemeName(const QString& name) {
    if (name.isEmpty()) return ColorScheme::unknown;
    return name.contains(QStringLiteral("dark"), Qt::CaseInsensitive) ? ColorScheme::dark
                                                                      : ColorScheme::light;
}

QString configHome() {
    const QString set = qEnvironmentVariable("XDG_CONFIG_HOME");
    return set.isEmpty() ? QDir::homePath() + QStringLiteral("/.config") : set;
}

ColorScheme gtkSettingsScheme(const QString& file) {
    if (!QFileInfo::exists(file)) return ColorScheme::unknown;
    const QSettings settings(file, QSettings::IniFormat);
    const QString preferDark =
        settings.value(QStringLiteral("Settings/gtk-application-prefer-dark-theme")).toString();
    // prefer-dark set to "1" or "true" wins over the theme name; otherwise the name decides, and
    // an empty name gives unknown, so the caller tries the next file.
    if (preferDark == QStringLiteral("1") ||
        preferDark.compare(QStringLiteral("true"), Qt::CaseInsensitive) == 0)
        return ColorScheme::dark;
    return schemeOfThemeName(settings.value(QStringLiteral("Settings/gtk-theme-name")).toString());
}

} // namespace

TrayIconController::ColorScheme TrayIconController::desktopColorScheme() {
    // The order is GTK_THEME, then the GTK 4 and GTK 3 settings files, then KDE's ColorScheme; the
    // first source that isn't unknown decides.
    if (auto scheme = schemeOfThemeName(qEnvironmentVariable("GTK_THEME"));
        scheme != ColorScheme::unknown)
        return scheme;
    const QString config = configHome();
    for (const char* version : {"gtk-4.0", "gtk-3.0"})
        if (auto scheme =
                gtkSettingsScheme(config + '/' + version + QStringLiteral("/settings.ini"));
            scheme != ColorScheme::unknown)
            return scheme;
    const QString kde = config + QStringLiteral("/kdeglobals");
    if (!QFileInfo::exists(kde)) return ColorScheme::unknown;
    // (QSettings reads an ini file's [General] group as its top level.)
    return schemeOfThemeName(
        QSettings(kde, QSettings::IniFormat).value(QStringLiteral("ColorScheme")).toString());
}

bool TrayIconController::isTrayDark() const {
    return trayDark_;
}

void TrayIconController::readDesktopColorScheme() {
    // Unknown counts as dark: only a scheme read as light picks the dark image.
    trayDark_ = desktopColorScheme() != ColorScheme::light;
}

void TrayIconController::setTrayIconImage() {
    if (trayIcon_) trayIcon_->setImage(isTrayDark() ? brightIconImage_ : darkIconImage_);
}
