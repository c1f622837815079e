#pragma once

#include <QObject>
#include <functional>

class QSocketNotifier;

// Ends the program the orderly way when the session or a user asks it to stop: SIGTERM (a
// logout, `kill`), SIGINT (Ctrl+C in a terminal) and SIGHUP (the terminal went away). The
// signal handler only writes a byte into a pipe; `quit` then runs on the main thread, from
// the event loop, where everything may be done. One instance a process.
class QuitOnSignals : public QObject {
public:
    explicit QuitOnSignals(std::function<void()> quit);
    ~QuitOnSignals() override;
    QuitOnSignals(const QuitOnSignals&) = delete;
    QuitOnSignals& operator=(const QuitOnSignals&) = delete;

private:
    std::function<void()> quit_;
    QSocketNotifier* notifier_ = nullptr;
};
