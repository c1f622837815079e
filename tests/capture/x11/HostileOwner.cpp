// A clipboard owner of the tests' own that answers as a broken or hostile program does, and
// owns the clipboard until it is ended:
//
//     tovrelle-test-hostile-owner text-for-targets 4194304   // TARGETS: 4 MB of text
//     tovrelle-test-hostile-owner slow-formats 15 0.9        // 15 formats, 0.9 s each
//     tovrelle-test-hostile-owner silent                     // never answers its text
//     tovrelle-test-hostile-owner retaking "words" 0.25 1.5  // takes it again and again
//
// A retaking owner takes the clipboard again with the same window and text at random gaps
// between the two numbers of seconds, as long as it owns it (an editor beside another
// clipboard tool does so), and prints one line for each take; it ends once another program
// took the clipboard.
#include "tests/platform/desktop/x11/TestOwner.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

volatile std::sig_atomic_t ended = 0;

} // namespace

int main(int argc, char** argv) {
    const char* display = std::getenv("DISPLAY");
    const std::string kind = argc > 1 ? argv[1] : "";
    if (!display || kind.empty()) {
        std::fprintf(stderr,
                     "usage: %s text-for-targets BYTES | slow-formats COUNT SECONDS | "
                     "silent | retaking TEXT MIN-GAP MAX-GAP\n",
                     argv[0]);
        return 2;
    }
    std::signal(SIGTERM, [](int) { ended = 1; });
    std::signal(SIGINT, [](int) { ended = 1; });
    std::vector<TestOwner::Target> targets;
    std::optional<TestOwner::Value> targetsValue;
    if (kind == "text-for-targets") {
        const std::size_t bytes = argc > 2 ? std::stoul(argv[2]) : 4 << 20;
        targets.push_back({"UTF8_STRING", "hostile"});
        targetsValue = TestOwner::Value{"UTF8_STRING", 8, std::string(bytes, 'h')};
    } else if (kind == "slow-formats") {
        const int count = argc > 2 ? std::stoi(argv[2]) : 15;
        const double seconds = argc > 3 ? std::stod(argv[3]) : 0.9;
        for (int i = 0; i < count; ++i)
            targets.push_back(
                {"application/x-slow-" + std::to_string(i), "slow", TestOwner::late(seconds)});
    } else if (kind == "silent") {
        targets.push_back({"UTF8_STRING", "silent", TestOwner::never()});
    } else if (kind == "retaking") {
        const std::string text = argc > 2 ? argv[2] : "retaken";
        for (const char* name : {"UTF8_STRING", "text/plain;charset=utf-8", "STRING"})
            targets.push_back({name, text});
    } else {
        std::fprintf(stderr, "%s: unknown kind '%s'\n", argv[0], kind.c_str());
        return 2;
    }
    TestOwner owner(display, std::move(targets), TestOwner::Answer(), std::move(targetsValue));
    if (kind == "retaking") {
        const double least = argc > 3 ? std::stod(argv[3]) : 0.25;
        const double most = argc > 4 ? std::stod(argv[4]) : 1.5;
        std::mt19937 draw(std::random_device{}());
        std::uniform_real_distribution<double> gap(least, most);
        int takes = 1;
        std::printf("take 1\n");
        std::fflush(stdout);
        while (!ended) {
            const auto until =
                std::chrono::steady_clock::now() + std::chrono::duration<double>(gap(draw));
            while (!ended && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            if (ended) break;
            if (!owner.owns()) {
                std::printf("another program took the clipboard after %d takes\n", takes);
                return 0;
            }
            owner.retake();
            std::printf("take %d\n", ++takes);
            std::fflush(stdout);
        }
        return 0;
    }
    while (!ended)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return 0;
}
