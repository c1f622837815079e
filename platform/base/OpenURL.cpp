#include "platform/base/OpenURL.h"

#include "platform/base/ChildProcess.h"

#include <cerrno>
#include <mutex>
#include <string>
#include <sys/wait.h>
#include <thread>

namespace platform {
namespace {

std::mutex handlerMutex;
OpenURLHandler& installedHandler() {
    static OpenURLHandler handler;
    return handler;
}

bool spawnXdgOpen(const URL& url) {
    const pid_t pid = startChildProcess({"xdg-open", url.absoluteString()});
    if (pid < 0) return false;
    // xdg-open may stay around as long as the application it started (some desktops run
    // the browser in the foreground), so nobody waits for it here; a detached thread reaps
    // it whenever it ends so it never lingers as a zombie.
    std::thread([pid] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return true;
}

} // namespace

bool openURLWithDesktop(const URL& url) {
    OpenURLHandler handler;
    {
        std::lock_guard lock(handlerMutex);
        handler = installedHandler();
    }
    return handler ? handler(url) : spawnXdgOpen(url);
}

void setOpenURLHandler(OpenURLHandler handler) {
    std::lock_guard lock(handlerMutex);
    installedHandler() = std::move(handler);
}

} // namespace platform
