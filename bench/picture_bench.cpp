// SPDX-License-Identifier: GPL-3.0-or-later
// Memory of hostile pictures decoded at once: five threads, as five overlapping refreshes would,
// each decode a picture just under the pixel limit (39.6 Mpx) through the one decoder entry
// and fit it to the preview box, as a refresh does. The goal is a process peak resident set
// under 700 MiB.
//
//   cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release
//   cmake --build build-release --target picture_bench
//   build-release/bin/picture_bench
//
// The pictures are made before the measured part; the peak is then reset (/proc/self/clear_refs)
// so that only the decoding counts.
// A second benchmark plays such a picture, a long animation, from its stream for four frames.
// Counters: peak_rss_MiB (VmHWM, the largest over the iterations), decoded (pictures that came
// out non-empty in the last iteration), baseline_MiB (VmRSS just before the decodes).

#include "bench/bench_main.hpp"
#include "bench/process_memory.hpp"
#include "pictures/picture.hpp"
#include "tests/support/picture_fixtures.hpp"

#include <QGuiApplication>
#include <QImage>

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace zantiv;

namespace {

constexpr int hostile_width = 8000;
constexpr int hostile_height = 4950; // 39.6 Mpx, just under the limit
constexpr int concurrent_decodes = 5;
const QSize preview_box(400, 300);

using zantiv::bench::reset_peak_rss;
using zantiv::bench::status_mib;

QImage hostile_canvas(QImage::Format format) {
    QImage image(hostile_width, hostile_height, format);
    if (format == QImage::Format_Indexed8) {
        image.setColorTable({qRgb(200, 40, 40), qRgb(40, 200, 40)});
    }
    image.fill(0);
    // A band of the other colour, so that the picture is not one flat colour.
    for (int y = hostile_height / 3; y < hostile_height / 2; ++y) {
        std::fill_n(image.scanLine(y), image.bytesPerLine(), uchar(1));
    }
    return image;
}

std::string hostile_gif(int frames, std::optional<int> transparent = {}) {
    test::GifPlan plan{
        hostile_width, hostile_height, {qRgb(200, 40, 40), qRgb(40, 200, 40)}, {}, true, {},
        transparent};
    std::vector<std::uint8_t> indices(static_cast<std::size_t>(hostile_width) * hostile_height);
    for (int i = 0; i < frames; ++i) {
        std::fill(indices.begin(), indices.end(), std::uint8_t(i % 2));
        plan.frames.push_back(test::GifFrame{indices, 10});
    }
    return test::gif_bytes(plan);
}

enum class Kind { jpeg, bmp, gif, animated_gif, mixed, transparent_gif, transparent_animated_gif };

std::string hostile_bytes(Kind kind) {
    switch (kind) {
    case Kind::jpeg:
        return test::qt_encoded(hostile_canvas(QImage::Format_Grayscale8), "JPG", 80);
    case Kind::bmp:
        return test::qt_encoded(hostile_canvas(QImage::Format_Indexed8), "BMP");
    case Kind::gif:
        return hostile_gif(1);
    case Kind::animated_gif:
        return hostile_gif(2);
    case Kind::transparent_gif:
        return hostile_gif(1, 1);
    case Kind::transparent_animated_gif:
        return hostile_gif(2, 1);
    case Kind::mixed:
        break;
    }
    return {};
}

void BM_HostileDecodesAtOnce(benchmark::State& state) {
    const auto kind = static_cast<Kind>(state.range(0));
    const auto decodes = static_cast<int>(state.range(1));
    std::vector<std::string> pictures;
    if (kind == Kind::mixed) {
        for (const Kind k : {Kind::jpeg, Kind::bmp, Kind::gif, Kind::animated_gif, Kind::gif}) {
            pictures.push_back(hostile_bytes(k));
        }
    } else {
        pictures.push_back(hostile_bytes(kind)); // one copy, read by every thread
    }
    double peak = 0;
    double baseline = 0;
    int decoded_count = 0;
    for (auto _ : state) {
        // What making the pictures left in the heap goes back to the system before the peak
        // is reset.
        malloc_trim(0);
        baseline = status_mib("VmRSS");
        reset_peak_rss();
        std::atomic<int> decoded{0};
        std::vector<std::thread> refreshes;
        for (int i = 0; i < decodes; ++i) {
            refreshes.emplace_back([&, i] {
                Picture picture =
                    decode_picture(pictures[static_cast<std::size_t>(i) % pictures.size()]);
                fit_picture(picture, preview_box);
                if (!picture.empty()) {
                    ++decoded;
                }
            });
        }
        for (std::thread& refresh : refreshes) {
            refresh.join();
        }
        peak = std::max(peak, status_mib("VmHWM"));
        decoded_count = decoded.load();
    }
    state.counters["peak_rss_MiB"] = peak;
    state.counters["baseline_MiB"] = baseline;
    state.counters["decoded"] = decoded_count;
}

// One decode alone for comparison, then five at once; the mixed case is a JPEG, a BMP, two
// still GIFs and a two-frame GIF.
void hostile_cases(benchmark::internal::Benchmark* bench) {
    for (const int decodes : {1, concurrent_decodes}) {
        for (const Kind kind : {Kind::jpeg, Kind::bmp, Kind::gif, Kind::animated_gif,
                                Kind::transparent_gif, Kind::transparent_animated_gif}) {
            bench->Args({static_cast<int>(kind), decodes});
        }
    }
    bench->Args({static_cast<int>(Kind::mixed), concurrent_decodes});
}

// A long animation of such frames on show: it plays from a stream, whose thread decodes the
// frames ahead of the box that takes them, one every 1.5 s.
void BM_HostileAnimationPlays(benchmark::State& state) {
    const std::string gif = hostile_bytes(Kind::transparent_animated_gif);
    constexpr int frames_to_play = 4;
    double peak = 0;
    int played = 0;
    for (auto _ : state) {
        malloc_trim(0);
        reset_peak_rss();
        Picture picture = decode_picture(gif);
        played = 0;
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (picture.stream && played < frames_to_play &&
               std::chrono::steady_clock::now() < give_up) {
            if (std::optional<FrameStream::Frame> next = picture.stream->take()) {
                picture.frames.front() = std::move(next->image); // the box keeps the frame on show
                ++played;
                // Each frame stays up longer than the next takes to decode, so the stream
                // waits with its look-ahead full.
                std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
        peak = std::max(peak, status_mib("VmHWM"));
    }
    state.counters["peak_rss_MiB"] = peak;
    state.counters["frames_played"] = played;
}

BENCHMARK(BM_HostileAnimationPlays)->Iterations(2)->UseRealTime()->Unit(benchmark::kMillisecond);

BENCHMARK(BM_HostileDecodesAtOnce)
    ->ArgNames({"kind", "decodes"})
    ->Apply(hostile_cases)
    ->Iterations(2)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (!zantiv::bench::take_benchmark_arguments(argc, argv)) {
        return 1;
    }
    // The decoders need no display; the application object only finds Qt's image plugins.
    return zantiv::bench::run_benchmarks_with_offscreen_gui(argv[0]);
}
