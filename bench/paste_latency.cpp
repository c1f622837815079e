// The paste road of the whole program on a private X server with openbox and no tray (so
// the queue window stays shown and records): a text window of this bench's own (Qt, in this
// process) takes the focus and notes when its text changes.
//
// - BM_HotKeyPasteBesideCtrlV: each round, xclip copies a text (the program records it), a
//   plain Ctrl+V pastes it from xclip into the text window (the anchor), then the
//   paste-next hot key (Ctrl+Alt+V) makes the program paste the same clipping; each time
//   from the key press (XTest) to the text in the window. 50 rounds, the pair interleaved;
//   minimum, median and p95 of both. Goal: the hot key at most 1.5 times the Ctrl+V, and under 100
//   ms.
// - BM_ProcessorTimeIn10sWithThePreferencesOpen: the program's processor time over 10 s
//   with its preferences window shown (opened from the window's menu) and nothing
//   happening. Goal: under 20 ms.

#include "bench/ProcessStats.h"
#include "bench/ProgramOnDisplay.h"
#include "tests/e2e/ChildProcess.h"
#include "tests/e2e/WindowManager.h"
#include "tests/platform/desktop/x11/Xclip.h"
#include "tests/platform/desktop/x11/XvfbDisplay.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

namespace {

using namespace e2e;

// X key codes of the default keymap of Xvfb.
constexpr std::uint8_t controlKey = 37, altKey = 64, vKey = 55;

// The program's settings in these benches: the paste shortcut Ctrl+V, the window kept open.
constexpr const char* pasteDefaults =
    R"json({"PasteNextShortcut": "KCM:(9,2304)", "DidShowTutorial": true,
                       "CloseWindowAfterPastingLastClipping": false})json";

// Presses keys as a person at the keyboard does, through XTest on a connection of its own.
class Keyboard {
public:
    explicit Keyboard(const std::string& display)
        : connection_(xcb_connect(display.c_str(), nullptr)) {}
    ~Keyboard() { xcb_disconnect(connection_); }

    void press(const std::vector<std::uint8_t>& keys) {
        for (const std::uint8_t key : keys)
            xcb_test_fake_input(connection_, XCB_KEY_PRESS, key, XCB_CURRENT_TIME, XCB_NONE, 0, 0,
                                0);
        for (auto key = keys.rbegin(); key != keys.rend(); ++key)
            xcb_test_fake_input(connection_, XCB_KEY_RELEASE, *key, XCB_CURRENT_TIME, XCB_NONE, 0,
                                0, 0);
        xcb_flush(connection_);
    }

private:
    xcb_connection_t* connection_;
};

// Runs this process's events until the condition holds; false after `seconds`.
bool pumpUntil(const std::function<bool()>& condition, double seconds = 10) {
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    while (!condition()) {
        if (Clock::now() > deadline) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    return true;
}

double percentile(std::vector<double> values, double fraction) {
    std::sort(values.begin(), values.end());
    const std::size_t index =
        std::min(values.size() - 1, std::size_t(fraction * double(values.size() - 1) + 0.5));
    return values[index];
}

void BM_HotKeyPasteBesideCtrlV(benchmark::State& state) {
    bench::ProgramOnDisplay desktop("640x480x24", pasteDefaults);
    if (!desktop.problem().empty()) return state.SkipWithError(desktop.problem().c_str());
    setenv("DISPLAY", desktop.displayName().c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    int argc = 1;
    char name[] = "bench_paste_latency";
    char* argv[] = {name, nullptr};
    QApplication application(argc, argv);
    QPlainTextEdit editor;
    editor.setWindowTitle("Paste Target");
    editor.resize(400, 300);
    editor.show();
    editor.activateWindow();
    if (!pumpUntil([&] { return editor.isActiveWindow(); }))
        return state.SkipWithError("the text window didn't get the focus");
    std::string text;
    QObject::connect(&editor, &QPlainTextEdit::textChanged,
                     [&] { text = editor.toPlainText().toStdString(); });

    Keyboard keyboard(desktop.displayName());
    Xclip xclip(desktop.displayName());
    // Until `expected` shows in the window after `keys`: seconds, or nothing.
    const auto timePaste = [&](const std::vector<std::uint8_t>& keys,
                               const std::string& expected) -> std::optional<double> {
        editor.clear();
        pumpUntil([&] { return text.empty(); });
        const auto start = Clock::now();
        keyboard.press(keys);
        if (!pumpUntil([&] { return text == expected; })) return std::nullopt;
        return std::chrono::duration<double>(Clock::now() - start).count();
    };

    constexpr int rounds = 50;
    std::vector<double> hotKey, ctrlV;
    for (auto _ : state) {
        for (int round = 0; round < rounds; ++round) {
            const std::string clipping = "pasted text " + std::to_string(round);
            xclip.write("UTF8_STRING", platform::Data::fromString(clipping));
            if (!pumpUntil([&] { return desktop.title() == "Tovrelle (1)\n"; }))
                return state.SkipWithError("the copy didn't join the queue");
            const auto plain = timePaste({controlKey, vKey}, clipping);
            const auto viaProgram = timePaste({controlKey, altKey, vKey}, clipping);
            if (!plain || !viaProgram) return state.SkipWithError("a paste didn't arrive");
            ctrlV.push_back(*plain);
            hotKey.push_back(*viaProgram);
            // The pasted clipping leaves the queue before the next copy.
            if (!pumpUntil([&] { return desktop.title() == "Tovrelle (0)\n"; }))
                return state.SkipWithError("the pasted clipping stayed in the queue");
        }
        state.SetIterationTime(percentile(hotKey, 0.5));
    }
    state.counters["hot_key_min_ms"] = percentile(hotKey, 0) * 1000;
    state.counters["ctrl_v_min_ms"] = percentile(ctrlV, 0) * 1000;
    state.counters["hot_key_median_ms"] = percentile(hotKey, 0.5) * 1000;
    state.counters["hot_key_p95_ms"] = percentile(hotKey, 0.95) * 1000;
    state.counters["ctrl_v_median_ms"] = percentile(ctrlV, 0.5) * 1000;
    state.counters["ctrl_v_p95_ms"] = percentile(ctrlV, 0.95) * 1000;
    state.counters["median_ratio"] = percentile(hotKey, 0.5) / percentile(ctrlV, 0.5);
}
BENCHMARK(BM_HotKeyPasteBesideCtrlV)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ProcessorTimeIn10sWithThePreferencesOpen(benchmark::State& state) {
    bench::ProgramOnDisplay desktop("640x480x24", pasteDefaults);
    if (!desktop.problem().empty()) return state.SkipWithError(desktop.problem().c_str());
    // The window's menu offers the preferences second from the end.
    const auto preferencesShown = [&] {
        return !desktop.x("xdotool search --onlyvisible --name '^Tovrelle Preferences$'").empty();
    };
    const bool opened = waitUntil([&] {
        desktop.x("xdotool mousemove --window " + desktop.queueWindow() + " 60 45 click 3");
        desktop.x("xdotool key Up Up Return");
        return waitUntil(preferencesShown, 2);
    });
    if (!opened) return state.SkipWithError("the preferences window didn't open");
    for (auto _ : state) {
        // The window's first layout and paint are over after a second.
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const double before = bench::threadsCPUSeconds(desktop.process());
        std::this_thread::sleep_for(std::chrono::seconds(10));
        state.SetIterationTime(bench::threadsCPUSeconds(desktop.process()) - before);
    }
}
BENCHMARK(BM_ProcessorTimeIn10sWithThePreferencesOpen)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace
