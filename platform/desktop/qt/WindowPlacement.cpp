#include "platform/desktop/qt/WindowPlacement.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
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

FrameReader& frameReader() {
    static FrameReader reader;
    return reader;
}

// Qt's record of the frame (the window's last one while it is hidden); none before the
// window manager framed the window.
QMargins recordedFrameMargins(const QWidget& window) {
    const QRect frame = window.frameGeometry(), inside = window.geometry();
    return {inside.left() - frame.left(), inside.top() - frame.top(),
            frame.right() - inside.right(), frame.bottom() - inside.bottom()};
}

// What the window manager added around the window, and where its frame is: as the
// windowing system has them where it tells them, else Qt's record. None before the window
// manager framed the window.
std::optional<ShownFrame> shownFrame(const QWidget& window) {
    if (const FrameReader& reader = frameReader()) return reader(window);
    const QMargins margins = recordedFrameMargins(window);
    if (margins.isNull()) return std::nullopt;
    return ShownFrame{window.frameGeometry().topLeft(), margins};
}

// The window at `position` (its frame's) with contents of `size`, fitted onto the screens
// with its frame's `margins`: the contents' size and the frame's position.
std::pair<QSize, QPoint> fitted(QPoint position, QSize size, const QMargins& margins) {
    const QRect frame =
        frameOnScreens(QRect(position, size.grownBy(margins)), availableScreenAreas());
    return {frame.size().shrunkBy(margins), frame.topLeft()};
}

// Until the window manager has framed the window, where it was asked for: once the frame
// is known, the window is fitted onto the screens again with it (the first fit knew only
// the window's own size), and moved only if that takes it elsewhere. Then it goes.
class PlaceOnceFramed : public QObject {
public:
    static constexpr const char* name = "tovrelle-place-once-framed";

    PlaceOnceFramed(QWidget& window, QPoint position, QSize size)
        : QObject(&window), window_(&window), position_(position), size_(size) {
        setObjectName(name);
        window.installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != window_) return false;
        switch (event->type()) {
        case QEvent::Hide:
            // Hidden before it was framed: the next show places it anew.
            deleteLater();
            window_->removeEventFilter(this);
            break;
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::Show:
            placeIfFramed();
            break;
        default:
            break;
        }
        return false;
    }

    // Once the window is shown in its frame, fitted with it (and this goes).
    void placeIfFramed() {
        if (placed_ || !window_ || !window_->isVisible()) return;
        const std::optional<ShownFrame> frame = shownFrame(*window_);
        if (!frame) return;
        window_->removeEventFilter(this);
        deleteLater();
        placed_ = true;
        // Maximized or full screen, the window manager gave it all of the screen; the
        // place is for when it is not.
        if (window_->windowState() &
            (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized))
            return;
        const auto [size, position] = fitted(position_, size_, frame->margins);
        if (size != window_->size()) window_->resize(size);
        if (position == frame->position) return;
        window_->move(position);
        // Asked for also where Qt's record has the frame there already.
        if (QWindow* handle = window_->windowHandle()) handle->setFramePosition(position);
    }

    // Whether the window went where it was placed, its frame known (and this goes).
    bool hasPlaced() const { return placed_; }

private:
    QPointer<QWidget> window_;
    QPoint position_;
    QSize size_;
    bool placed_ = false;
};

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

namespace {

// Of the areas (not none), the one `frame` overlaps most; else the first.
const QRect& areaOf(const QRect& frame, const std::vector<QRect>& areas) {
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
    return bestOverlap == 0 ? areas.front() : *best;
}

} // namespace

QRect frameOnScreens(const QRect& frame, const std::vector<QRect>& areas) {
    if (areas.empty()) return frame;
    const QRect& area = areaOf(frame, areas);
    const QSize size = frame.size().boundedTo(area.size());
    const int x = std::clamp(frame.x(), area.left(), area.left() + area.width() - size.width());
    const int y = std::clamp(frame.y(), area.top(), area.top() + area.height() - size.height());
    return {QPoint(x, y), size};
}

std::optional<QPoint> frameBeside(QSize frame, const QRect& other,
                                  const std::vector<QRect>& areas) {
    if (areas.empty()) return std::nullopt;
    constexpr int gap = 8;
    const QRect& area = areaOf(other, areas);
    const auto within = [](int start, int length, int areaStart, int areaLength) {
        return start >= areaStart && start + length <= areaStart + areaLength;
    };
    // In line with `other` along the side, moved only as far as the area asks.
    const auto inLine = [](int start, int length, int areaStart, int areaLength) {
        return std::clamp(start, areaStart, areaStart + areaLength - length);
    };
    const bool fitsAcross = frame.height() <= area.height(),
               fitsAlong = frame.width() <= area.width();
    for (const int x : {other.right() + 1 + gap, other.left() - gap - frame.width()})
        if (fitsAcross && within(x, frame.width(), area.left(), area.width()))
            return QPoint(x, inLine(other.top(), frame.height(), area.top(), area.height()));
    for (const int y : {other.bottom() + 1 + gap, other.top() - gap - frame.height()})
        if (fitsAlong && within(y, frame.height(), area.top(), area.height()))
            return QPoint(inLine(other.left(), frame.width(), area.left(), area.width()), y);
    if (!fitsAcross || !fitsAlong) return std::nullopt;
    // No side has room: on the side with more, covering `other` as little as it can.
    const bool right = area.right() - other.right() >= other.left() - area.left();
    return QPoint(inLine(right ? other.right() + 1 + gap : other.left() - gap - frame.width(),
                         frame.width(), area.left(), area.width()),
                  inLine(other.top(), frame.height(), area.top(), area.height()));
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

void readFramesWith(FrameReader reader) {
    frameReader() = std::move(reader);
}

void frameChanged(QWidget& window) {
    if (auto* placement =
            window.findChild<PlaceOnceFramed*>(PlaceOnceFramed::name, Qt::FindDirectChildrenOnly))
        placement->placeIfFramed();
}

QMargins frameMarginsOf(const QWidget& window) {
    if (const std::optional<ShownFrame> frame = shownFrame(window)) return frame->margins;
    const QMargins margins = recordedFrameMargins(window);
    return margins.isNull() ? frameAllowance : margins;
}

bool awaitsFrame(const QWidget& window) {
    const auto* placement =
        window.findChild<PlaceOnceFramed*>(PlaceOnceFramed::name, Qt::FindDirectChildrenOnly);
    return placement && !placement->hasPlaced();
}

void placeWindow(QWidget& window, const std::optional<QPoint>& position, QSize size) {
    if (!position) {
        const QMargins margins = frameMarginsOf(window);
        std::vector<QRect> areas = availableScreenAreas();
        if (!areas.empty()) areas.resize(1);
        window.resize(
            frameOnScreens(
                QRect(areas.empty() ? QPoint() : areas[0].topLeft(), size.grownBy(margins)), areas)
                .size()
                .shrunkBy(margins));
        return;
    }
    // A frame guessed too large would move a window that was left at the screen's edge
    // away from it; one the window manager hasn't made yet is fitted once it is there.
    const std::optional<ShownFrame> shown = shownFrame(window);
    const QMargins known = shown ? shown->margins : recordedFrameMargins(window);
    delete window.findChild<PlaceOnceFramed*>(PlaceOnceFramed::name, Qt::FindDirectChildrenOnly);
    if (known.isNull()) new PlaceOnceFramed(window, *position, size);
    const auto [fittedSize, fittedPosition] = fitted(*position, size, known);
    window.resize(fittedSize);
    // A top-level widget's position is its frame's.
    window.move(fittedPosition);
    // Asked for even where Qt believes the window is there already: a window the window
    // manager placed or the user moved has no position of its own for the window manager,
    // which would place it anew.
    if (QWindow* handle = window.windowHandle()) handle->setFramePosition(fittedPosition);
}

} // namespace platform
