// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The process's preparation before the QApplication exists: what the embedded browser engine and
// the D-Bus clients need settled by then. Kept out of the player room, which loads the browser
// engine: the program runs this at start and loads the engine only when the first player window
// opens. main() and the tests' main run the same preparation.

namespace zantiv {

// Where a process goes that finds no display named (neither DISPLAY nor QT_QPA_PLATFORM set).
enum class WithoutDisplay {
    // The program: it has refused to start before this (settle_platform()), so nothing is set.
    as_is,
    // Tests and benchmarks: Qt's offscreen platform, where the program would refuse to start.
    offscreen,
};

// Before the QApplication exists and before any thread starts: no session bus of our own when
// the desktop has none, the Chromium sandbox off only when running as root (where it cannot
// start), no shader cache on disk, shared GL contexts, the browser's rendering (software unless
// the machine has a hardware OpenGL driver), and the platform without a display.
void prepare_process(WithoutDisplay without_display = WithoutDisplay::as_is);

} // namespace zantiv
