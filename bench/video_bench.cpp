// SPDX-License-Identifier: GPL-3.0-or-later
// Full-screen video, side by side: the same 1280 x 720, 30 fps VP8 clip on the same page, full
// screen on the same X screen, played one after the other in one run by
//   zantiv:   the real program against the demo site; Enter opens the player, and maximizing
//             the player window is what makes it full screen;
//   bare_view: a bare QWebEngineView of the same Qt (bench/bare_view.cpp) full screen on the
//             player page: what the engine costs without anything of the program around it;
//   chromium: Debian's Chromium, --kiosk, own temporary profile, software compositing;
//   firefox:  Debian's Firefox ESR, --kiosk, own temporary profile;
//   mpv:      the clip file itself, --vo=x11 --hwdec=no --fs: the floor.
// For each, once the picture covers the screen and has settled: the CPU time of the whole
// process tree over the window (share of one core, <name>_cpu_pct), and the PSS of the tree at
// its end (<name>_pss_MiB, /proc/<pid>/smaps_rollup summed over the tree; USS beside it), and
// beside them the X server's CPU over the same window (<name>_xserver_cpu_pct: what putting the
// pictures on the screen costs outside the tree; not part of the comparison). Then
// zantiv's ratio to each (cpu_vs_<name>, pss_vs_<name>): those ratios, taken within one run,
// are the figures to compare, since the machine's load moves all shares together.
//
//   cmake --build build --target video_bench
//   source scripts/display.sh; start_display; build/bin/video_bench
//   build/bin/video_bench --seconds=10 --only=zantiv,chromium --benchmark_repetitions=3
//
// Needs an X server with a window manager (scripts/display.sh), the program's built-in site
// port free (the benchmark serves the demo site there, for all of them), chromium, firefox-esr,
// mpv and xdotool. A player that is not installed is left out of the run.

#include "bench/bench_main.hpp"
#include "tests/support/program_driver.hpp"
#include "tools/demo_site/demo_site.hpp"

#include <QGuiApplication>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

namespace demo = zantiv::demo;
using namespace zantiv::testing_support;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// --- the run ---

constexpr auto start_deadline = std::chrono::seconds(30);
// From full screen to the first reading: the page's first frames, the decoder's start.
constexpr auto settle = std::chrono::seconds(3);

struct Options {
    int seconds = 20;                             // the measuring window
    std::string only;                             // comma-separated names; empty: all five
    KioskProfile profiles = KioskProfile::remove; // the browsers' temporary profiles afterwards
};
Options options;

demo::DemoSite* site() {
    return lasting_site();
}

// The player page of the first stream on the directory page: the page the program opens on
// Enter, for the browsers to open directly.
std::string player_page_address() {
    const auto items = site()->items();
    if (items.empty()) {
        return {};
    }
    const std::string& channel_url = items.front().channel_url;
    const auto value = [&](const std::string& key) {
        const auto at = channel_url.find("&" + key + "=");
        if (at == std::string::npos) {
            return std::string();
        }
        const auto start = at + key.size() + 2;
        return channel_url.substr(start, channel_url.find('&', start) - start);
    };
    const std::string channel = value("channel");
    const std::string sub = value("subChannel");
    return site()->address("/s/" + channel + "/" + sub + "/jsscene.swf?topSid=" + channel +
                           "&subSid=" + sub + "&type=jsscene&_mkLrxj=38");
}

struct Reading {
    double cpu_pct = 0;
    double x_server_cpu_pct = -1; // the X server over the same window; -1: not found
    double pss_mib = 0;
    double uss_mib = 0;
    int processes = 0;
};

// Waits for `ready`, polled every 10 ms, until the deadline after `since`.
bool wait_for(const std::function<bool()>& ready, Clock::time_point since) {
    while (Clock::now() < since + start_deadline) {
        if (ready()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// What a player shows full screen: the demo player page (with its red LIVE badge), or the bare
// clip (mpv).
enum class Shows { page, clip };

// True once a window of `program` covers the screen and, for the page, its badge is on it.
bool full_screen_shown(const Program& program, const Screen& screen, Shows shows) {
    return wait_for(
        [&] {
            bool covers = false;
            for (const WindowId window : screen.viewable_windows(program.pid())) {
                covers = covers || screen.covers_screen(window);
            }
            return covers &&
                   (shows == Shows::clip || shows_live_badge(screen, QRect({}, screen.size())));
        },
        program.started_at());
}

// The CPU share of the tree over the window, and its memory at the end.
Reading measure(const Program& program, const Screen& screen) {
    std::this_thread::sleep_for(settle);
    const pid_t x_server = screen.server_pid();
    const double x_before = x_server != 0 ? cpu_seconds(x_server) : 0;
    const auto start = Clock::now();
    Reading reading;
    reading.cpu_pct = tree_cpu_percent(program.pid(), std::chrono::seconds(options.seconds));
    const double x_after = x_server != 0 ? cpu_seconds(x_server) : 0;
    const double seconds = ms_since(start) / 1000.0;
    if (x_server != 0) {
        reading.x_server_cpu_pct = 100.0 * (x_after - x_before) / seconds;
    }
    const Memory tree = tree_memory(program.pid());
    reading.pss_mib = mib(tree.pss_kib);
    reading.uss_mib = mib(tree.uss_kib);
    reading.processes = static_cast<int>(process_tree(program.pid()).size());
    return reading;
}

using Outcome = std::optional<Reading>;

Outcome play_zantiv(const Screen& screen, const char** why) {
    // The paint log says when the first entry is shown (see start_bench).
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_LOGGING_RULES"),
                       QStringLiteral("zantiv.pictures*.debug=true"));
    Program program({built_program()}, environment, StandardOutput::discard);
    WindowId main_window = 0;
    if (!wait_for(
            [&] {
                const auto windows = screen.viewable_windows(program.pid());
                main_window = windows.empty() ? 0 : windows.front();
                return program.said("painted 作者图片框", 0) && main_window != 0;
            },
            program.started_at())) {
        *why = "zantiv did not show its first entry in time";
        return std::nullopt;
    }
    // The refresh enables the play button a moment after the author picture is painted.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    if (std::system("xdotool key Return") != 0) {
        *why = "xdotool failed";
        return std::nullopt;
    }
    WindowId player = 0;
    if (!wait_for(
            [&] {
                for (const WindowId window : screen.viewable_windows(program.pid())) {
                    player = window != main_window ? window : player;
                }
                return player != 0;
            },
            Clock::now())) {
        *why = "zantiv did not open its player window in time";
        return std::nullopt;
    }
    // Maximizing the player window is what makes it full screen.
    screen.maximize(player);
    if (!full_screen_shown(program, screen, Shows::page)) {
        *why = "zantiv's player did not go full screen with the page shown";
        return std::nullopt;
    }
    return measure(program, screen);
}

Outcome play_bare_view(const Screen& screen, const std::string& page, const char** why) {
    Program program({ZANTIV_BARE_VIEW, page}, QProcessEnvironment::systemEnvironment(),
                    StandardOutput::discard);
    if (!program.started() || !full_screen_shown(program, screen, Shows::page)) {
        *why = "the bare view did not show the page full screen in time";
        return std::nullopt;
    }
    return measure(program, screen);
}

Outcome play_browser(InstalledBrowser browser, const Screen& screen, const std::string& page,
                     const char** why) {
    KioskBrowser kiosk(browser, page, options.profiles);
    if (!kiosk.program().started() || !full_screen_shown(kiosk.program(), screen, Shows::page)) {
        *why = browser == InstalledBrowser::chromium
                   ? "chromium did not show the page full screen in time"
                   : "firefox-esr did not show the page full screen in time";
        return std::nullopt;
    }
    return measure(kiosk.program(), screen);
}

Outcome play_mpv(const Screen& screen, const char** why) {
    Program program({"mpv", "--no-config", "--vo=x11", "--hwdec=no", "--fs", "--ao=null",
                     "--loop-file=inf", "--no-terminal", ZANTIV_BENCH_CLIP},
                    QProcessEnvironment::systemEnvironment(), StandardOutput::discard);
    if (!program.started() || !full_screen_shown(program, screen, Shows::clip)) {
        *why = "mpv did not show the clip full screen in time";
        return std::nullopt;
    }
    return measure(program, screen);
}

bool wanted(const std::string& name) {
    if (options.only.empty()) {
        return true;
    }
    return ("," + options.only + ",").find("," + name + ",") != std::string::npos;
}

void BM_FullScreenVideo(benchmark::State& state) {
    Screen screen;
    std::ifstream clip_file(ZANTIV_BENCH_CLIP, std::ios::binary);
    if (site() == nullptr) {
        static const std::string why = site_port_taken();
        state.SkipWithError(why.c_str());
        return;
    }
    if (!screen.usable() || !clip_file) {
        state.SkipWithError("needs an X server with a window manager and the clip (made with "
                            "ffmpeg at build time)");
        return;
    }
    site()->set_webm_clip(std::string(std::istreambuf_iterator<char>(clip_file), {}));
    const std::string page = player_page_address();

    struct Contender {
        std::string name;
        std::string command;
        std::function<Outcome(const char**)> play;
    };
    const std::vector<Contender> contenders = {
        {"zantiv", built_program(), [&](const char** why) { return play_zantiv(screen, why); }},
        {"bare_view", ZANTIV_BARE_VIEW,
         [&](const char** why) { return play_bare_view(screen, page, why); }},
        {"chromium", command_of(InstalledBrowser::chromium),
         [&](const char** why) {
             return play_browser(InstalledBrowser::chromium, screen, page, why);
         }},
        {"firefox", command_of(InstalledBrowser::firefox),
         [&](const char** why) {
             return play_browser(InstalledBrowser::firefox, screen, page, why);
         }},
        {"mpv", "mpv", [&](const char** why) { return play_mpv(screen, why); }},
    };

    for (auto _ : state) {
        std::map<std::string, Reading> readings;
        for (const Contender& contender : contenders) {
            if (!wanted(contender.name) || !installed(contender.command)) {
                continue;
            }
            const char* why = "";
            const Outcome reading = contender.play(&why);
            if (!reading) {
                state.SkipWithError(why);
                return;
            }
            readings[contender.name] = *reading;
            state.counters[contender.name + "_cpu_pct"] = reading->cpu_pct;
            state.counters[contender.name + "_pss_MiB"] = reading->pss_mib;
            state.counters[contender.name + "_uss_MiB"] = reading->uss_mib;
            state.counters[contender.name + "_procs"] = reading->processes;
            if (reading->x_server_cpu_pct >= 0) {
                state.counters[contender.name + "_xserver_cpu_pct"] = reading->x_server_cpu_pct;
            }
        }
        state.SetIterationTime(options.seconds * static_cast<double>(readings.size()));
        const auto zantiv = readings.find("zantiv");
        if (zantiv == readings.end()) {
            continue;
        }
        for (const auto& [name, reading] : readings) {
            if (name != "zantiv" && reading.cpu_pct > 0 && reading.pss_mib > 0) {
                state.counters["cpu_vs_" + name] = zantiv->second.cpu_pct / reading.cpu_pct;
                state.counters["pss_vs_" + name] = zantiv->second.pss_mib / reading.pss_mib;
            }
        }
    }
    double load[3] = {0, 0, 0};
    if (getloadavg(load, 3) > 0) {
        state.counters["load_1min"] = load[0];
    }
}

BENCHMARK(BM_FullScreenVideo)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// --seconds=N, --only=a,b and --keep-profiles are this benchmark's own; the rest is
// Google Benchmark's.
void take_own_options(int& argc, char** argv) {
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg.rfind("--seconds=", 0) == 0) {
            options.seconds = std::max(1, std::atoi(argv[i] + 10));
        } else if (arg.rfind("--only=", 0) == 0) {
            options.only = std::string(arg.substr(7));
        } else if (arg == "--keep-profiles") {
            options.profiles = KioskProfile::keep;
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
}

} // namespace

int main(int argc, char** argv) {
    take_own_options(argc, argv);
    if (!zantiv::bench::take_benchmark_arguments(argc, argv)) {
        return 1;
    }
    // The demo site draws its pictures with Qt; this process shows nothing itself.
    return zantiv::bench::run_benchmarks_with_offscreen_gui(argv[0]);
}
