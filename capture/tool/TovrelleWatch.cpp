// tovrelle-watch: watches the desktop's clipboard the way Tovrelle does and prints each new
// content with its items, types and sizes, until interrupted. A newcomer's way to see
// capture at work:
//
//     build/capture/tool/tovrelle-watch [--display :0] [--interval 0.33]
//
// It keeps its change count to itself (the program's settings are not touched), so the
// contents already on the clipboard are the first change it prints. Texts show a short
// preview; contents marked concealed (passwords) never do.

#include "capture/clipboard/PasteboardMonitor.h"
#include "platform/base/Date.h"
#include "platform/base/RunLoop.h"
#include "platform/base/UserDefaults.h"
#include "platform/desktop/x11/X11Pasteboard.h"
#include "platform/text/UniformTypes.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <iostream>
#include <string>

namespace {

// The first characters of a text on one line, with line breaks and tabs shown as escapes.
std::string preview(std::string_view text) {
    constexpr std::size_t longest = 60;
    std::string shown;
    for (const char c : text) {
        if (shown.size() >= longest) return shown + "…";
        if (c == '\n')
            shown += "\\n";
        else if (c == '\r')
            shown += "\\r";
        else if (c == '\t')
            shown += "\\t";
        else if (static_cast<unsigned char>(c) < 0x20)
            shown += '?';
        else
            shown += c;
    }
    return shown;
}

bool isConcealed(const std::vector<platform::PasteboardItem>& items) {
    for (const auto& item : items)
        if (item.dataForType(platform::kUTTypeConcealed)) return true;
    return false;
}

void printChange(platform::Pasteboard& pasteboard) {
    platform::ErrorInfo error;
    const auto items = pasteboard.pasteboardItems(&error);
    const bool concealed = isConcealed(items);
    std::string time = platform::Date::now().iso8601();
    std::cout << "change " << pasteboard.changeCount() << " at " << time << ": " << items.size()
              << (items.size() == 1 ? " item" : " items") << (concealed ? ", concealed" : "")
              << "\n";
    for (std::size_t i = 0; i < items.size(); ++i) {
        const auto& item = items[i];
        for (const auto& type : item.types()) {
            const platform::Data data = *item.dataForType(type);
            std::cout << "  " << (i + 1) << "  " << type << "  " << data.size() << " bytes";
            const bool textual = platform::typeConformsTo(type, platform::kUTTypeText) ||
                                 platform::typeConformsTo(type, platform::kUTTypeURL);
            if (textual && !concealed && !data.empty())
                std::cout << "  \"" << preview(data.view()) << "\"";
            std::cout << "\n";
        }
    }
    if (!error.description.empty()) std::cout << "  (read stopped: " << error.description << ")\n";
    std::cout.flush();
}

int usage() {
    std::cerr << "usage: tovrelle-watch [--display NAME] [--interval SECONDS]\n";
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    std::string display;
    double interval = PasteboardMonitor::defaultPollInterval;
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--display" && i + 1 < argc) {
            display = argv[++i];
        } else if (argument == "--interval" && i + 1 < argc) {
            char* end = nullptr;
            interval = std::strtod(argv[++i], &end);
            if (*end != '\0' || !(interval > 0)) return usage();
        } else {
            return usage();
        }
    }

    auto pasteboard = platform::X11Pasteboard::open(display);
    if (!pasteboard) {
        std::cerr << "tovrelle-watch: no X display to watch (is $DISPLAY set?)\n";
        return 1;
    }
    platform::UserDefaults::setStandard(platform::UserDefaults::inMemory());

    // The signals are taken by sigwait() below, on this thread only.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    std::cout << "Watching the clipboard of "
              << (display.empty() ? std::string(std::getenv("DISPLAY")) : display) << " every "
              << interval << " s; Ctrl-C ends.\n";
    std::cout.flush();

    // The monitor lives and polls on the main run loop's own thread.
    std::unique_ptr<PasteboardMonitor> monitor;
    platform::RunLoop::main().post([&] {
        monitor = std::make_unique<PasteboardMonitor>();
        monitor->monitorPasteboard(pasteboard, interval,
                                   [](platform::Pasteboard& watched, bool changed) {
                                       if (changed) printChange(watched);
                                   });
    });

    int received = 0;
    sigwait(&stopSignals, &received);
    std::promise<void> stopped;
    platform::RunLoop::main().post([&] {
        monitor.reset();
        stopped.set_value();
    });
    stopped.get_future().wait();
    return 0;
}
