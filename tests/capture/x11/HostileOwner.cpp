// A clipboard owner of the tests' own that answers as a broken or hostile program does, and
// owns the clipboard until it is ended:
//
//     tovrelle-test-hostile-owner text-for-targets 4194304   // TARGETS: 4 MB of text
//     tovrelle-test-hostile-owner slow-formats 15 0.9        // 15 formats, 0.9 s each
//     tovrelle-test-hostile-owner silent                     // never answers its text
#include "tests/platform/desktop/x11/TestOwner.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>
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
                     "silent\n",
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
    } else {
        std::fprintf(stderr, "%s: unknown kind '%s'\n", argv[0], kind.c_str());
        return 2;
    }
    TestOwner owner(display, std::move(targets), TestOwner::Answer(), std::move(targetsValue));
    while (!ended)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return 0;
}
