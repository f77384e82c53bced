// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The opening and end of a benchmark program's main(), shared by every benchmark here.

#include <QGuiApplication>

#include <benchmark/benchmark.h>

namespace zantiv::bench {

// Google Benchmark takes its own arguments out of argv; false when one is not understood (it
// has said so already).
inline bool take_benchmark_arguments(int& argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    return !benchmark::ReportUnrecognizedArguments(argc, argv);
}

inline int run_benchmarks() {
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// For the programs that show nothing themselves but need Qt's GUI classes (pictures, the demo
// site's drawings): an offscreen application, whatever display there is, so that the X screen
// the benchmark watches has only the programs it measures on it.
inline int run_benchmarks_with_offscreen_gui(char* program_name) {
    char platform_option[] = "-platform";
    char platform[] = "offscreen";
    char* qt_argv[] = {program_name, platform_option, platform, nullptr};
    int qt_argc = 3;
    const QGuiApplication app(qt_argc, qt_argv);
    return run_benchmarks();
}

} // namespace zantiv::bench
