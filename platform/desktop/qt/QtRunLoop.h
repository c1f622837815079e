#pragma once

#include "platform/base/RunLoop.h"

#include <QObject>
#include <QTimer>
#include <atomic>
#include <memory>

// The main run loop of a Qt program: RunLoop work and timers run on the Qt event loop of
// the thread that made it, on real time. Make it on the main thread after the
// QApplication and install it with RunLoop::setMain().
class QtRunLoop final : public platform::RunLoop {
public:
    static std::shared_ptr<QtRunLoop> create();
    ~QtRunLoop() override;

protected:
    void wakeUp() override;

private:
    QtRunLoop();
    void service();

    // Set while a pass of service() is asked for and hasn't started.
    std::atomic<bool> serviceAsked_ = false;
    QObject context_;
    QTimer timer_;
    std::unique_ptr<CurrentScope> current_;
};
