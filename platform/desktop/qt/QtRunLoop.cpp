#include "platform/desktop/qt/QtRunLoop.h"

#include <algorithm>
#include <cmath>

std::shared_ptr<QtRunLoop> QtRunLoop::create() {
    return std::shared_ptr<QtRunLoop>(new QtRunLoop());
}

QtRunLoop::QtRunLoop()
    : RunLoop(std::make_shared<platform::SystemClock>()),
      current_(std::make_unique<CurrentScope>(this)) {
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, &context_, [this] { service(); });
}

QtRunLoop::~QtRunLoop() = default;

// Any thread, with the schedule locked: only ask the Qt loop to look again. One request
// waiting is enough: the pass it makes sees everything scheduled until it starts, so the
// posts of one burst wake the Qt loop (an event and its wake-up) once.
void QtRunLoop::wakeUp() {
    if (serviceAsked_.exchange(true)) return;
    QMetaObject::invokeMethod(
        &context_, [this] { service(); }, Qt::QueuedConnection);
}

void QtRunLoop::service() {
    // From here on, work scheduled asks for a pass of its own.
    serviceAsked_ = false;
    if (auto due = nextDueTime(); due && *due <= now()) runDueWork();
    auto next = nextDueTime();
    if (!next) {
        timer_.stop();
        return;
    }
    const double wait = std::max(0.0, *next - now());
    timer_.start(static_cast<int>(std::ceil(wait * 1000)));
}
