// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The player room as the program loads it: a shared library that brings the browser engine with
// it, opened only when the first player window is wanted, so that the main window starts and
// runs without the engine in memory. This header names no engine type: the program includes it
// without linking the player.

#include "directory/directory_page.hpp"

#include <string>

class QWidget;

namespace zantiv {

class PlayerModule {
public:
    // GUI thread. The play action (open_player): requests the channel page, opens or brings
    // forward the player window and points its browser at the stream. The window (null if it
    // could not be made) says when it goes through QObject::destroyed.
    virtual QWidget* open_player(const StreamEntry& entry, const std::string& player_host) = 0;

protected:
    ~PlayerModule() = default; // lives as long as the process; never deleted through this
};

// The library's file name, and the C entry point that hands out its one PlayerModule.
inline constexpr const char* player_module_file = "libzantiv_player.so";
inline constexpr const char* player_module_entry = "zantiv_player_module";
using PlayerModuleEntry = PlayerModule* (*)();

} // namespace zantiv
