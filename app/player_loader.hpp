// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Loads the player room, and with it the browser engine, the first time it is asked for.

namespace zantiv {

class PlayerModule;

// GUI thread. The player room, loaded on the first call from the folder that holds the
// program's own libraries (the build tree's lib/ or the installed lib/<triplet>/zantiv/); null,
// with a log line, when it cannot be loaded. It stays loaded until the process ends.
PlayerModule* player_module();

} // namespace zantiv
