// SPDX-License-Identifier: GPL-3.0-or-later
// How long the GUI thread stops answering while the main window works: the longest gap between
// two beats of a 5 ms heartbeat timer on the GUI thread,
//   - while a directory page of about 10 MB (15,000 items) loads and its first entry is shown;
//   - while paging through 20 entries whose previews are 1920 x 1080 JPEGs;
//   - while paging away from an entry whose preview is a playing 40 Mpx GIF (goal: within 5 ms
//     of the same heartbeat with nothing to do, measured right after);
//   - with nothing to do, as the floor that the machine's own scheduling sets;
//   - while the player window enters and leaves full screen under a window manager that never
//     tells the frame extents (goal: under 50 ms). That case needs a display without a window
//     manager of its own and skips elsewhere:
//       tests/desktop/bare_display.sh 1024x768 build-release/bin/gui_bench
// The goal is a longest gap under 30 ms. One more case pages through ten entries whose previews
// are 40 Mpx GIFs as fast as the buttons allow, for the time from the last press until the last
// entry is shown and the peak resident memory (goals: 2 s, 700 MiB).
//
//   cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release
//   cmake --build build-release --target gui_bench
//   source scripts/display.sh; start_display; build-release/bin/gui_bench
// Without DISPLAY it runs on Qt's offscreen platform.
//
// Counters: max_gap_ms (over all iterations), beats (heartbeats seen in the last iteration).

#include "app/application.hpp"
#include "app/main_window.hpp"
#include "app/picture_box.hpp"
#include "app/workers.hpp"
#include "bench/bench_main.hpp"
#include "bench/process_memory.hpp"
#include "directory/fetch.hpp"
#include "platform/engine_platform.hpp"
#include "player/player.hpp"
#include "player/player_window.hpp"
#include "tests/support/application_access.hpp"
#include "tests/support/heartbeat.hpp"
#include "tests/support/local_server.hpp"
#include "tests/support/player_window_access.hpp"
#if ZANTIV_BENCH_X11
#include "tests/support/silent_window_manager.hpp"
#endif
#include "tests/support/player_access.hpp"
#include "tools/demo_site/demo_site.hpp"
#include "tools/demo_site/pictures.hpp"

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QRandomGenerator>
#include <QTimer>
#include <QWindow>

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using namespace zantiv;

namespace {

using zantiv::testing_support::PlayerAccess;

using testing_support::Heartbeat;

// Runs the GUI event loop (not a polling wait, which would add gaps of its own) until `done`
// holds; false when it does not within `timeout_ms`.
bool run_until(const std::function<bool()>& done, int timeout_ms) {
    QEventLoop loop;
    QTimer check;
    check.setInterval(2);
    QObject::connect(&check, &QTimer::timeout, [&] {
        if (done()) {
            loop.exit(0);
        }
    });
    QTimer::singleShot(timeout_ms, &loop, [&] { loop.exit(1); });
    check.start();
    return done() || loop.exec() == 0;
}

// The program's main window on screen, exposed and idle, with an empty list and no loader yet.
class ShownWindow {
public:
    explicit ShownWindow(const std::string& host)
        : app_(std::make_unique<Application>(Application::Site{host, host})) {
        testing_support::ApplicationAccess::open_main_window(*app_);
        window_ = app_->main_window();
        window_->show();
        // The first show loads fonts and maps the window; that is not what is measured.
        const QPointer<MainWindow> window = window_;
        run_until([window] { return window && window->isVisible(); }, 10000);
        QElapsedTimer idle;
        idle.start();
        run_until([&idle] { return idle.elapsed() > 200; }, 10000);
    }
    ~ShownWindow() {
        run_until([] { return running_workers() == 0; }, 30000);
        app_.reset();
    }
    ShownWindow(const ShownWindow&) = delete;
    ShownWindow& operator=(const ShownWindow&) = delete;

    MainWindow& operator*() const { return *window_; }
    MainWindow* operator->() const { return window_.data(); }
    Application& app() const { return *app_; }

    // The refresh of entry `index` of `count` has ended.
    bool shows(int index, int count) const {
        return running_workers() == 0 && !window_->loading_label()->isVisible() &&
               window_->counter_label()->text() == QStringLiteral("%1/%2").arg(index).arg(count);
    }

private:
    std::unique_ptr<Application> app_;
    QPointer<MainWindow> window_;
};

void BM_StallWhileTenMegabyteDirectoryLoads(benchmark::State& state) {
    demo::DemoSite site;
    site.set_directory_mode(demo::DirectoryMode::huge);
    site.set_huge_item_count(static_cast<int>(state.range(0)));
    if (!site.start()) {
        state.SkipWithError("the demo site did not start");
        return;
    }
    const int count = static_cast<int>(site.items().size());
    const std::size_t page_bytes =
        fetch_url(site.address(demo::directory_path)).size(); // also warms the server's cache

    double longest = 0;
    int beats = 0;
    for (auto _ : state) {
        ShownWindow window(site.host());
        QElapsedTimer clock;
        clock.start();
        Heartbeat heart;
        heart.start();
        testing_support::ApplicationAccess::on_created(window.app());
        if (!run_until([&] { return window.shows(1, count); }, 60000)) {
            state.SkipWithError("the first entry was not shown in time");
            break;
        }
        state.SetIterationTime(static_cast<double>(clock.nsecsElapsed()) / 1e9);
        longest = std::max(longest, heart.longest_gap_ms());
        beats = heart.beats();
    }
    state.counters["max_gap_ms"] = longest;
    state.counters["beats"] = beats;
    state.counters["entries"] = count;
    state.counters["page_MB"] = static_cast<double>(page_bytes) / (1024.0 * 1024.0);
}

std::string encode_jpeg(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 85);
    return bytes.toStdString();
}

// A 1920 x 1080 frame with enough detail that it decodes like a real photo, not a flat colour.
std::string full_hd_jpeg() {
    QImage image(1920, 1080, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 1920, 1080);
    gradient.setColorAt(0, QColor(30, 60, 120));
    gradient.setColorAt(1, QColor(200, 120, 40));
    painter.fillRect(image.rect(), gradient);
    QRandomGenerator random(11);
    for (int i = 0; i < 4000; ++i) {
        painter.fillRect(
            random.bounded(1920), random.bounded(1080), random.bounded(2, 60),
            random.bounded(2, 40),
            QColor::fromRgb(random.bounded(256), random.bounded(256), random.bounded(256)));
    }
    painter.end();
    return encode_jpeg(image);
}

// Serves the same full HD preview and a small author picture at every entry's address.
class PictureServer {
public:
    PictureServer() : preview_(full_hd_jpeg()) {
        QImage author(180, 135, QImage::Format_RGB32);
        author.fill(QColor(90, 160, 90));
        author_ = encode_jpeg(author);
    }

    std::string url(const std::string& path) const { return server_.url(path); }
    std::size_t preview_bytes() const { return preview_.size(); }

private:
    const std::string preview_;
    std::string author_;
    testing_support::LocalServer server_{[this](httplib::Server& server) {
        server.Get(R"(/preview/\d+\.jpg)", [this](const httplib::Request&, httplib::Response& r) {
            r.set_content(preview_, "image/jpeg");
        });
        server.Get(R"(/author/\d+\.jpg)", [this](const httplib::Request&, httplib::Response& r) {
            r.set_content(author_, "image/jpeg");
        });
    }};
};

void BM_StallWhilePagingFullHdPreviews(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const PictureServer server;
    double longest = 0;
    int beats = 0;
    for (auto _ : state) {
        ShownWindow window("127.0.0.1");
        for (int i = 1; i <= count; ++i) {
            const std::string n = std::to_string(i);
            testing_support::ApplicationAccess::state(window.app())
                .stream_list.append({"title " + n, server.url("/preview/" + n + ".jpg"),
                                     "http://127.0.0.1/channel?&channel=" + n + "&subChannel=0&",
                                     server.url("/author/" + n + ".jpg")});
        }
        testing_support::ApplicationAccess::state(window.app()).current_index = 1;
        QElapsedTimer clock;
        clock.start();
        Heartbeat heart;
        heart.start();
        testing_support::ApplicationAccess::start_refresh(window.app());
        bool settled = run_until([&] { return window.shows(1, count); }, 30000);
        for (int index = 2; settled && index <= count; ++index) {
            window->next_button()->setEnabled(true);
            window->next_button()->click();
            settled = run_until([&] { return window.shows(index, count); }, 30000);
        }
        if (!settled) {
            state.SkipWithError("a refresh did not end in time");
            break;
        }
        state.SetIterationTime(static_cast<double>(clock.nsecsElapsed()) / 1e9);
        longest = std::max(longest, heart.longest_gap_ms());
        beats = heart.beats();
    }
    state.counters["max_gap_ms"] = longest;
    state.counters["beats"] = beats;
    state.counters["preview_KB"] = static_cast<double>(server.preview_bytes()) / 1024.0;
}

double median(std::vector<double> values) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// A 40 Mpx GIF (8000 x 5000) of two frames, as a preview: its decode reckons 458 MiB of the
// 512 MiB decode budget, and once shown it plays from a stream whose decoding thread keeps 458 MiB
// of it. Made once (it takes a few seconds); 1-2 MB on the wire.
const std::string& huge_gif() {
    static const std::string gif = [] {
        std::vector<QImage> frames;
        for (const QColor& colour : {QColor(30, 60, 120), QColor(200, 120, 40)}) {
            QImage frame(8000, 5000, QImage::Format_RGB32);
            frame.fill(colour);
            QPainter painter(&frame);
            painter.fillRect(0, 1500, 8000, 1000, Qt::white);
            painter.fillRect(3000, 0, 1000, 5000, Qt::black);
            painter.end();
            frames.push_back(std::move(frame));
        }
        return demo::encode_gif(frames, 10);
    }();
    return gif;
}

// Serves huge_gif() at /huge/<n>.gif and a small picture at /small/<n>.jpg.
class HugeGifServer {
public:
    HugeGifServer() {
        QImage small(180, 135, QImage::Format_RGB32);
        small.fill(QColor(90, 160, 90));
        small_ = encode_jpeg(small);
    }
    std::string url(const std::string& path) const { return server_.url(path); }

private:
    std::string small_;
    testing_support::LocalServer server_{[this](httplib::Server& server) {
        server.Get(R"(/huge/\d+\.gif)", [](const httplib::Request&, httplib::Response& r) {
            r.set_content(huge_gif(), "image/gif");
        });
        server.Get(R"(/small/\d+\.jpg)", [this](const httplib::Request&, httplib::Response& r) {
            r.set_content(small_, "image/jpeg");
        });
    }};
};

using zantiv::bench::reset_peak_rss;
using zantiv::bench::status_mib;

// Fills the list with `previews` (one entry each) and small author pictures, and shows entry 1.
bool show_first(ShownWindow& window, const HugeGifServer& server,
                const std::vector<std::string>& previews) {
    StreamState& shared = testing_support::ApplicationAccess::state(window.app());
    for (std::size_t i = 0; i < previews.size(); ++i) {
        const std::string n = std::to_string(i + 1);
        shared.stream_list.append({"title " + n, server.url(previews[i]),
                                   "http://127.0.0.1/channel?&channel=" + n + "&subChannel=0&",
                                   server.url("/small/" + n + ".jpg")});
    }
    shared.current_index = 1;
    const int count = static_cast<int>(previews.size());
    testing_support::ApplicationAccess::start_refresh(window.app());
    return run_until([&] { return window.shows(1, count); }, 60000);
}

// The main window pages through ten entries whose previews are 40 Mpx GIFs, pressing the next
// button whenever it is enabled (as fast as the buttons allow: a press lands before the refresh it
// started has disabled them, so refreshes overlap): how long after the last press the last entry's
// pictures are shown, and the process's peak resident memory meanwhile (goals: 2 s, 700 MiB).
// Arg 1 pages from entry 1 to entry 2 only, once entry 1 (a small picture) is shown: the floor,
// one such preview shown with nothing else to do.
void BM_PagingHugeGifPreviews(benchmark::State& state) {
    const bool floor = state.range(0) == 1;
    const HugeGifServer server;
    static_cast<void>(huge_gif());
    std::vector<std::string> previews;
    for (int i = 1; i <= (floor ? 2 : 10); ++i) {
        previews.push_back(floor && i == 1 ? "/small/1.jpg"
                                           : "/huge/" + std::to_string(i) + ".gif");
    }
    const int count = static_cast<int>(previews.size());
    double last_shown = 0;
    double peak = 0;
    int presses = 0;
    for (auto _ : state) {
        ShownWindow window("127.0.0.1");
        if (!show_first(window, server, previews)) {
            state.SkipWithError("the first entry was not shown in time");
            break;
        }
        reset_peak_rss();
        QElapsedTimer clock;
        clock.start();
        qint64 last_press = 0;
        presses = 0;
        const std::atomic<int>& index =
            testing_support::ApplicationAccess::state(window.app()).current_index;
        QTimer presser;
        presser.setInterval(1);
        QObject::connect(&presser, &QTimer::timeout, [&] {
            if (index < count && window->next_button()->isEnabled()) {
                window->next_button()->click();
                ++presses;
                last_press = clock.nsecsElapsed();
            }
        });
        presser.start();
        const bool shown = run_until(
            [&] {
                return window.shows(count, count) && window->preview_box()->has_picture() &&
                       window->author_box()->has_picture();
            },
            120000);
        presser.stop();
        if (!shown) {
            state.SkipWithError("the last entry was not shown in time");
            break;
        }
        const double ms = static_cast<double>(clock.nsecsElapsed() - last_press) / 1e6;
        state.SetIterationTime(ms / 1e3);
        last_shown = std::max(last_shown, ms);
        peak = std::max(peak, status_mib("VmHWM"));
    }
    state.counters["last_shown_ms"] = last_shown;
    state.counters["peak_rss_MiB"] = peak;
    state.counters["presses"] = presses;
}

// Paging away from an entry whose preview is a playing 40 Mpx GIF to one with a small picture:
// the longest gap of the GUI heartbeat from the press until the next entry is shown, beside the
// longest gap of the same heartbeat with nothing to do right after (goal: within 5 ms of it).
// The box lets the animation go without waiting for its decoding thread. Arg 0 pages away from
// a small still picture instead, for the same refresh without the animation.
void BM_StallLeavingAPlayingHugeGif(benchmark::State& state) {
    const bool huge = state.range(0) == 1;
    const HugeGifServer server;
    static_cast<void>(huge_gif());
    std::vector<double> longest;
    std::vector<double> idle;
    std::vector<double> while_playing;
    // The longest GUI gap over half a second with nothing asked of the window.
    const auto half_second_gap_ms = [] {
        Heartbeat heart;
        heart.start();
        QElapsedTimer clock;
        clock.start();
        run_until([&] { return clock.elapsed() >= 500; }, 10000);
        heart.stop();
        return heart.longest_gap_ms();
    };
    for (auto _ : state) {
        ShownWindow window("127.0.0.1");
        if (!show_first(window, server, {huge ? "/huge/1.gif" : "/small/1.jpg", "/small/2.jpg"})) {
            state.SkipWithError("the first entry was not shown in time");
            break;
        }
        // Playing: the box has taken a frame from the stream, whose thread now decodes the next.
        int frames = 0;
        const QMetaObject::Connection counting = QObject::connect(
            window->preview_box(), &PictureBox::frame_changed, [&frames] { ++frames; });
        const bool playing = !huge || run_until([&] { return frames >= 1; }, 30000);
        QObject::disconnect(counting);
        if (!playing) {
            state.SkipWithError("the animation did not play");
            break;
        }
        while_playing.push_back(half_second_gap_ms());
        Heartbeat heart;
        heart.start();
        QElapsedTimer clock;
        clock.start();
        window->next_button()->click();
        const bool shown = run_until([&] { return window.shows(2, 2); }, 60000);
        heart.stop();
        if (!shown) {
            state.SkipWithError("the next entry was not shown in time");
            break;
        }
        state.SetIterationTime(static_cast<double>(clock.nsecsElapsed()) / 1e9);
        longest.push_back(heart.longest_gap_ms());
        idle.push_back(half_second_gap_ms());
    }
    // Medians: on a shared machine a single gap of the scheduler's would decide a maximum.
    state.counters["max_gap_ms"] = median(longest);
    state.counters["idle_gap_ms"] = median(idle);
    state.counters["playing_gap_ms"] = median(while_playing);
}

// The floor under the figures above: the same heartbeat for as long as a paging run takes, with
// the window shown and nothing at all to do. On a machine shared with other work the longest gap
// here is the scheduler's, not the program's.
void BM_HeartbeatWhileIdle(benchmark::State& state) {
    double longest = 0;
    for (auto _ : state) {
        ShownWindow window("127.0.0.1");
        Heartbeat heart;
        heart.start();
        QElapsedTimer clock;
        clock.start();
        run_until([&] { return clock.elapsed() >= 500; }, 10000);
        state.SetIterationTime(static_cast<double>(clock.nsecsElapsed()) / 1e9);
        longest = std::max(longest, heart.longest_gap_ms());
    }
    state.counters["max_gap_ms"] = longest;
}

#if ZANTIV_BENCH_X11
// Full screen and back in the player window, as the maximize box and Esc do it, under a window
// manager that claims the screen but never answers a request for the frame extents: each border
// change waits for an answer that does not come, and the GUI must go on meanwhile.
void BM_FullScreenUnderSilentWindowManager(benchmark::State& state) {
    const testing_support::SilentWindowManager window_manager;
    if (!window_manager.claimed()) {
        state.SkipWithError(
            "another window manager runs: start under tests/desktop/bare_display.sh");
        return;
    }
    Player player;
    const QPointer<PlayerWindow> window = player.open_window();
    if (!window || !run_until([&] { return window && window->isVisible(); }, 10000)) {
        state.SkipWithError("the player window did not open");
        return;
    }
    double longest = 0;
    for (auto _ : state) {
        Heartbeat heart;
        heart.start();
        QElapsedTimer clock;
        clock.start();
        // Without a window manager that manages it, maximizing changes Qt's state only; the
        // window then makes itself full screen as it does after the maximize box.
        window->setWindowState(window->windowState() | Qt::WindowMaximized);
        bool settled = run_until(
            [&] {
                // Placed, not only asked for: the border change completes on its deadline.
                return window && window->border() == Border::none &&
                       window->windowHandle()->frameGeometry() == FramedWindow::screen_rect();
            },
            10000);
        if (settled) {
            testing_support::PlayerWindowAccess::press_esc(*window);
            settled = run_until(
                [&] {
                    return window && window->border() == Border::resizable &&
                           window->position() == WindowPosition::normal &&
                           window->windowHandle()->frameGeometry() == window->outer_rect() &&
                           window->outer_rect().size() == QSize(515, 360);
                },
                10000);
        }
        heart.stop();
        if (!settled) {
            state.SkipWithError("full screen was not entered and left in time");
            break;
        }
        state.SetIterationTime(static_cast<double>(clock.nsecsElapsed()) / 1e9);
        longest = std::max(longest, heart.longest_gap_ms());
    }
    state.counters["max_gap_ms"] = longest;
    if (window) {
        window->close();
    }
    run_until([&] { return PlayerAccess::window(player) == nullptr; }, 10000);
}
#endif

BENCHMARK(BM_StallWhileTenMegabyteDirectoryLoads)
    ->Arg(15000)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StallWhilePagingFullHdPreviews)
    ->Arg(20)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StallLeavingAPlayingHugeGif)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(7)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PagingHugeGifPreviews)
    ->Arg(1)
    ->Arg(10)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HeartbeatWhileIdle)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
#if ZANTIV_BENCH_X11
BENCHMARK(BM_FullScreenUnderSilentWindowManager)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
#endif

} // namespace

int main(int argc, char** argv) {
    if (!zantiv::bench::take_benchmark_arguments(argc, argv)) {
        return 1;
    }
    // The player window's browser needs its settings before the QApplication exists; without
    // a display the benchmark runs on the offscreen platform.
    prepare_process(WithoutDisplay::offscreen);
    int qt_argc = 1;
    QApplication app(qt_argc, argv);
    fetch_global_init();
    return zantiv::bench::run_benchmarks();
}
