#pragma once

#include <QObject>
#include <functional>

class QSocketNotifier;

// Ends the program the orderly way when the session or a user asks it to stop: SIGTERM (a
// logout, `kill`), SIGINT (Ctrl+C in a terminal) and SIGHUP (the terminal went away). The
// signal handler only writes a byte into a pipe; `quit` then runs on the main thread, from
// the event loop, where everything may be done. One instance a process.
//
// Made as soon as the application object is, so that a signal while the program starts
// (its windows may be up already) is taken in order too: the start goes on to its end, and
// the program then ends instead of running. A loop that ran the events before the main one
// may have called `quit` when it did nothing yet; wasAsked() keeps that it was asked.
class QuitOnSignals : public QObject {
public:
    explicit QuitOnSignals(std::function<void()> quit);
    ~QuitOnSignals() override;
    QuitOnSignals(const QuitOnSignals&) = delete;
    QuitOnSignals& operator=(const QuitOnSignals&) = delete;

    // Whether a signal asked the program to stop (and `quit` ran for it).
    bool wasAsked() const { return asked_; }

private:
    std::function<void()> quit_;
    QSocketNotifier* notifier_ = nullptr;
    bool asked_ = false;
};
