// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The player library (libzantiv_player.so), and with it the browser engine, loaded the first
// time play is pressed, so that the main window starts and runs without the engine in memory.

#include <QString>

namespace zantiv {

class PlayerModule;

class PlayerLibrary {
public:
    // GUI thread. The player room, loaded on the first call from the folder of the program's
    // own libraries; null, with the reason in the log, when it cannot be loaded. A failed load
    // is not remembered: the next call tries again. Once loaded it stays until the process ends.
    PlayerModule* module();

    // Where the program's own libraries lie: the path CMake placed them at relative to the
    // program, the same in the build tree (bin/ and lib/...) and once installed.
    static QString folder();

private:
    PlayerModule* module_ = nullptr; // owned by the library, which is never unloaded
};

} // namespace zantiv
