// SPDX-License-Identifier: GPL-3.0-or-later
// The real program against the demo site, timed from outside as a user would see it:
//   BM_Start:  process start to the main window mapped, and to the first preview painted; the
//              program's resident memory with the first entry shown, and whether the browser
//              engine's library is mapped by then (engine_mapped, 0 or 1).
//   BM_Idle:   wake-ups of the program while its main window sits idle with the first entry
//              shown and nothing animating: context switches of all its threads (wakeups_per_s)
//              and of the GUI thread alone (gui_wakeups_per_s), over 5 s.
//   BM_Play:   Enter (play) to the first paint of the player page; the resident memory of the
//              whole process tree (the program and its browser processes) with the player open,
//              as a sum of VmRSS (tree_MiB), of PSS (tree_pss_MiB, shared pages counted once,
//              split with every process that maps them, other programs' too) and of USS
//              (tree_uss_MiB, the pages only the tree's processes map).
//   BM_FullScreenVideo: the CPU that full-screen playback of a 1280 x 720, 30 fps clip costs, in
//              the player (the whole process tree) and in mpv (--vo=x11 --hwdec=no --fs) on the
//              same clip and screen, one after the other in each repetition, and their ratio.
//
//   cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release
//   cmake --build build-release --target start_bench
//   source scripts/display.sh; start_display; build-release/bin/start_bench
//
// Needs an X server with a window manager (scripts/display.sh) and the program's built-in site
// port free: the program talks to the demo site, which this benchmark runs, on that address.
// Each case runs as repetitions of one start; the median lines are the figures to quote.
//
// How the moments are seen: "mapped" when a window whose _NET_WM_PID is the program's is
// viewable on the server (polled every millisecond); "preview painted" when the program logs
// the first paint of 图片框1 under the Qt logging category zantiv.pictures.paint, switched on with
// Qt's own QT_LOGGING_RULES; "player painted" when the page's red LIVE badge shows up in the
// player window's area of the screen.

#include "bench/bench_main.hpp"
#include "tests/support/program_driver.hpp"
#include "tools/demo_site/demo_site.hpp"

#include <QGuiApplication>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace {

namespace demo = zantiv::demo;
using namespace zantiv::testing_support;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The built program's environment with the paint log switched on: the paint lines come under
// zantiv.pictures.paint (zantiv.pictures in older builds).
QProcessEnvironment paint_logging() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_LOGGING_RULES"),
                       QStringLiteral("zantiv.pictures*.debug=true"));
    return environment;
}

constexpr auto start_deadline = std::chrono::seconds(20);

struct StartTimes {
    double mapped_ms = 0;
    double preview_ms = 0;
    WindowId main_window = 0;
};

// Runs until the main window is mapped and both pictures of the first entry are painted.
std::optional<StartTimes> wait_for_first_entry(Program& program, Screen& screen) {
    StartTimes times;
    const auto deadline = program.started_at() + start_deadline;
    bool author_painted = false;
    while (Clock::now() < deadline &&
           (times.main_window == 0 || times.preview_ms == 0 || !author_painted)) {
        if (times.main_window == 0) {
            const auto windows = screen.viewable_windows(program.pid());
            if (!windows.empty()) {
                times.mapped_ms = ms_since(program.started_at());
                times.main_window = windows.front();
            }
        }
        if (times.preview_ms == 0 && program.said("painted 图片框1", 1)) {
            times.preview_ms = ms_since(program.started_at());
        }
        author_painted = author_painted || program.said("painted 作者图片框", 0);
    }
    if (times.main_window == 0 || times.preview_ms == 0 || !author_painted) {
        return std::nullopt;
    }
    return times;
}

demo::DemoSite* site() {
    return lasting_site();
}

// The program talks to the demo site on its built-in port and is watched on the X server.
bool can_measure(benchmark::State& state, const Screen& screen) {
    if (site() == nullptr) {
        static const std::string why = site_port_taken();
        state.SkipWithError(why.c_str());
        return false;
    }
    if (!screen.usable()) {
        state.SkipWithError("needs an X server with a window manager");
        return false;
    }
    return true;
}

void BM_Start(benchmark::State& state) {
    Screen screen;
    if (!can_measure(state, screen)) {
        return;
    }
    for (auto _ : state) {
        Program program({built_program()}, paint_logging());
        const auto times = wait_for_first_entry(program, screen);
        if (!times) {
            state.SkipWithError("the program did not show its first entry in time");
            break;
        }
        state.SetIterationTime(times->preview_ms / 1000.0);
        state.counters["mapped_ms"] = times->mapped_ms;
        state.counters["preview_ms"] = times->preview_ms;
        state.counters["rss_MiB"] = mib(memory_of(program.pid()).rss_kib);
        state.counters["engine_mapped"] =
            maps_library(program.pid(), "libQt6WebEngineCore") ? 1 : 0;
    }
}

void BM_Idle(benchmark::State& state) {
    Screen screen;
    if (!can_measure(state, screen)) {
        return;
    }
    for (auto _ : state) {
        Program program({built_program()}, paint_logging());
        if (!wait_for_first_entry(program, screen)) {
            state.SkipWithError("the program did not show its first entry in time");
            break;
        }
        // The refresh hides the loading indicator a moment after the author picture is
        // painted; then nothing on screen moves.
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const Wakeups before = wakeups(program.pid());
        const auto start = Clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(5));
        const Wakeups after = wakeups(program.pid());
        const double seconds = ms_since(start) / 1000.0;
        state.SetIterationTime(seconds);
        state.counters["wakeups_per_s"] =
            static_cast<double>(after.all_threads - before.all_threads) / seconds;
        state.counters["gui_wakeups_per_s"] =
            static_cast<double>(after.gui_thread - before.gui_thread) / seconds;
    }
}

void BM_Play(benchmark::State& state) {
    Screen screen;
    if (!can_measure(state, screen)) {
        return;
    }
    for (auto _ : state) {
        Program program({built_program()}, paint_logging());
        const auto times = wait_for_first_entry(program, screen);
        if (!times) {
            state.SkipWithError("the program did not show its first entry in time");
            break;
        }
        // The refresh enables the play button a moment after the author picture is painted.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));

        const auto pressed = Clock::now();
        if (std::system("xdotool key Return") != 0) {
            state.SkipWithError("xdotool failed");
            break;
        }
        double painted_ms = 0;
        while (painted_ms == 0 && Clock::now() < pressed + start_deadline) {
            for (const WindowId window : screen.viewable_windows(program.pid())) {
                if (window != times->main_window &&
                    shows_live_badge(screen, screen.client_area(window))) {
                    painted_ms = ms_since(pressed);
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (painted_ms == 0) {
            state.SkipWithError("the player page was not painted in time");
            break;
        }
        const long at_paint = tree_memory(program.pid()).rss_kib;
        // With the page playing for a while, as someone watching it.
        std::this_thread::sleep_for(std::chrono::seconds(3));
        state.SetIterationTime(painted_ms / 1000.0);
        state.counters["play_to_paint_ms"] = painted_ms;
        state.counters["tree_at_paint_MiB"] = mib(at_paint);
        const Memory tree = tree_memory(program.pid());
        state.counters["tree_MiB"] = mib(tree.rss_kib);
        state.counters["tree_pss_MiB"] = mib(tree.pss_kib);
        state.counters["tree_uss_MiB"] = mib(tree.uss_kib);
        state.counters["processes"] = static_cast<double>(process_tree(program.pid()).size());
    }
}

// --- full-screen video ---

constexpr auto video_settle = std::chrono::seconds(3);
constexpr auto video_window = std::chrono::seconds(10);

std::optional<std::string> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The program playing the clip in its player window at full screen; empty when it did not get
// there. `why` says where it stopped.
std::optional<double> player_cpu_percent(Screen& screen, const char** why) {
    Program program({built_program()}, paint_logging());
    const auto times = wait_for_first_entry(program, screen);
    if (!times) {
        *why = "the program did not show its first entry in time";
        return std::nullopt;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    if (std::system("xdotool key Return") != 0) {
        *why = "xdotool failed";
        return std::nullopt;
    }
    WindowId player = 0;
    const auto pressed = Clock::now();
    while (player == 0 && Clock::now() < pressed + start_deadline) {
        for (const WindowId window : screen.viewable_windows(program.pid())) {
            if (window != times->main_window &&
                shows_live_badge(screen, screen.client_area(window))) {
                player = window;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (player == 0) {
        *why = "the player page was not painted in time";
        return std::nullopt;
    }
    // Maximizing the player window is what makes it full screen.
    screen.maximize(player);
    const auto maximized = Clock::now();
    bool full = false;
    while (!full && Clock::now() < maximized + start_deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        for (const WindowId window : screen.viewable_windows(program.pid())) {
            full = full || (window != times->main_window && screen.covers_screen(window));
        }
    }
    if (!full) {
        *why = "the player window did not go full screen";
        return std::nullopt;
    }
    std::this_thread::sleep_for(video_settle);
    return tree_cpu_percent(program.pid(), video_window);
}

// mpv playing the same clip at full screen on the same X server, decoding in software and
// drawing through plain X11 as the browser does here.
std::optional<double> mpv_cpu_percent(Screen& screen, const std::string& clip, const char** why) {
    Program mpv({"mpv", "--no-config", "--vo=x11", "--hwdec=no", "--fs", "--ao=null",
                 "--loop-file=inf", "--no-terminal", clip});
    if (mpv.pid() <= 0) {
        *why = "mpv could not be started";
        return std::nullopt;
    }
    bool shown = false;
    while (!shown && Clock::now() < mpv.started_at() + start_deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        for (const WindowId window : screen.viewable_windows(mpv.pid())) {
            shown = shown || screen.covers_screen(window);
        }
    }
    if (!shown) {
        *why = "mpv did not show its window at full screen";
        return std::nullopt;
    }
    std::this_thread::sleep_for(video_settle);
    return tree_cpu_percent(mpv.pid(), video_window);
}

void BM_FullScreenVideo(benchmark::State& state) {
    Screen screen;
    if (!can_measure(state, screen)) {
        return;
    }
    const std::optional<std::string> clip = read_file(ZANTIV_BENCH_CLIP);
    if (!clip || std::system("command -v mpv >/dev/null 2>&1") != 0) {
        state.SkipWithError("needs mpv and the benchmark clip (made with ffmpeg at build time)");
        return;
    }
    site()->set_webm_clip(*clip);
    for (auto _ : state) {
        const char* why = "";
        const std::optional<double> player = player_cpu_percent(screen, &why);
        if (!player) {
            state.SkipWithError(why);
            break;
        }
        const std::optional<double> mpv = mpv_cpu_percent(screen, ZANTIV_BENCH_CLIP, &why);
        if (!mpv) {
            state.SkipWithError(why);
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(video_window).count());
        state.counters["player_cpu_pct"] = *player;
        state.counters["mpv_cpu_pct"] = *mpv;
        state.counters["ratio"] = *player / *mpv;
    }
}

BENCHMARK(BM_Start)
    ->Iterations(1)
    ->Repetitions(10)
    ->ReportAggregatesOnly(true)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Idle)
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Play)
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullScreenVideo)
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (!zantiv::bench::take_benchmark_arguments(argc, argv)) {
        return 1;
    }
    // The demo site draws its pictures with Qt; this process shows nothing itself.
    return zantiv::bench::run_benchmarks_with_offscreen_gui(argv[0]);
}
