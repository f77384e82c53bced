// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The process's preparation before the QApplication exists: what the embedded browser engine and
// the D-Bus clients need settled by then. Kept out of the player room, which loads the browser
// engine: the program runs this at start and loads the engine only when the first player window
// opens. main() and the tests' main run the same preparation.

namespace zantiv {

// Before the QApplication exists and before any thread starts: no session bus of our own when
// the desktop has none, the Chromium sandbox off only when running as root (where it cannot
// start), no shader cache on disk, shared GL contexts, and the browser's rendering (software
// unless the machine has a hardware OpenGL driver).
void prepare_process();

} // namespace zantiv
