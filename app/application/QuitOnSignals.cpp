/*
 * Turns SIGTERM, SIGINT and SIGHUP into a call of quit_ on the main thread through a pipe: the
 * handler writes one byte to the write end, and a QSocketNotifier on the read end wakes the event
 * loop, which drains the pipe and then calls quit_.
 */
#include "app/application/QuitOnSignals.h"

#include "platform/base/SystemLog.h"

#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int handledSignals[] = {SIGTERM, SIGINT, SIGHUP};
int signalPipe[2] = {-1, -1};

extern "C" void writeSignal(int number) {
    // The write may change errno; it is put back so that the code the signal interrupted still
    // sees its own value.
    const int saved = errno;
    const char byte = static_cast<char>(number);
    // A full pipe means a quit is on its way already.
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
    errno = saved;
}

} // namespace

QuitOnSignals::QuitOnSignals(std::function<void()> quit) : quit_(std::move(quit)) {
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        platform::systemLogFormat("Can't watch for termination signals: %s", strerror(errno));
        return;
    }
    notifier_ = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] {
        char byte = 0;
        // The read end is non-blocking, so this loop stops once the pipe is empty; several signals
        // that arrive together give one call of quit_.
        while (::read(signalPipe[0], &byte, 1) == 1) {
        }
        platform::systemLog("Tovrelle: asked to stop by a signal");
        asked_ = true;
        if (quit_) quit_();
    });
    struct sigaction action = {};
    action.sa_handler = writeSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int number : handledSignals)
        sigaction(number, &action, nullptr);
}

QuitOnSignals::~QuitOnSignals() {
    // The handlers go back to the default first, so that no late signal writes into a pipe that is
    // being closed.
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (int number : handledSignals)
        sigaction(number, &action, nullptr);
    delete notifier_;
    for (int& end : signalPipe) {
        if (end >= 0) ::close(end);
        end = -1;
    }
}
