#include "platform/desktop/qt/WindowPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QStringList>
#include <QWidget>
#include <QWindow>
#include <algorithm>

namespace platform {

namespace {

// Two numbers around the separator, as the texts keep them; none when the text is not so.
std::optional<std::pair<int, int>> twoNumbers(const std::optional<std::string>& text,
                                              char16_t separator) {
    if (!text) return std::nullopt;
    const QStringList parts = QString::fromStdString(*text).split(separator);
    if (parts.size() != 2) return std::nullopt;
    bool first = false, second = false;
    const int a = parts[0].trimmed().toInt(&first), b = parts[1].trimmed().toInt(&second);
    if (!first || !second) return std::nullopt;
    return std::pair(a, b);
}

// Room for a title bar and borders, before the window manager has framed the window.
constexpr QMargins frameAllowance(4, 32, 4, 4);

} // namespace

std::optional<QPoint> pointOfText(const std::optional<std::string>& text) {
    const auto numbers = twoNumbers(text, u',');
    if (!numbers) return std::nullopt;
    return QPoint(numbers->first, numbers->second);
}

std::optional<QSize> sizeOfText(const std::optional<std::string>& text) {
    const auto numbers = twoNumbers(text, u'x');
    if (!numbers || numbers->first < 1 || numbers->second < 1) return std::nullopt;
    return QSize(numbers->first, numbers->second);
}

std::string textOfPoint(const QPoint& point) {
    return std::to_string(point.x()) + "," + std::to_string(point.y());
}

std::string textOfSize(const QSize& size) {
    return std::to_string(size.width()) + "x" + std::to_string(size.height());
}

QRect frameOnScreens(const QRect& frame, const std::vector<QRect>& areas) {
    if (areas.empty()) return frame;
    const QRect* best = &areas.front();
    long long bestOverlap = -1;
    for (const QRect& area : areas) {
        const QRect overlap = area.intersected(frame);
        const long long size =
            overlap.isEmpty() ? 0 : (long long)overlap.width() * overlap.height();
        if (size > bestOverlap) {
            bestOverlap = size;
            best = &area;
        }
    }
    if (bestOverlap == 0) best = &areas.front();
    const QRect& area = *best;
    const QSize size = frame.size().boundedTo(area.size());
    const int x = std::clamp(frame.x(), area.left(), area.left() + area.width() - size.width());
    const int y = std::clamp(frame.y(), area.top(), area.top() + area.height() - size.height());
    return {QPoint(x, y), size};
}

std::vector<QRect> availableScreenAreas() {
    std::vector<QRect> areas;
    if (QScreen* primary = QGuiApplication::primaryScreen())
        areas.push_back(primary->availableGeometry());
    for (QScreen* screen : QGuiApplication::screens())
        if (screen != QGuiApplication::primaryScreen())
            areas.push_back(screen->availableGeometry());
    return areas;
}

QMargins frameMarginsOf(const QWidget& window) {
    const QRect frame = window.frameGeometry(), inside = window.geometry();
    const QMargins margins(inside.left() - frame.left(), inside.top() - frame.top(),
                           frame.right() - inside.right(), frame.bottom() - inside.bottom());
    return margins.isNull() ? frameAllowance : margins;
}

void placeWindow(QWidget& window, const std::optional<QPoint>& position, QSize size) {
    const QMargins margins = frameMarginsOf(window);
    const QSize framed = size.grownBy(margins);
    std::vector<QRect> areas = availableScreenAreas();
    if (!position) {
        if (!areas.empty()) areas.resize(1);
        window.resize(
            frameOnScreens(QRect(areas.empty() ? QPoint() : areas[0].topLeft(), framed), areas)
                .size()
                .shrunkBy(margins));
        return;
    }
    const QRect frame = frameOnScreens(QRect(*position, framed), areas);
    window.resize(frame.size().shrunkBy(margins));
    // A top-level widget's position is its frame's.
    window.move(frame.topLeft());
}

} // namespace platform
