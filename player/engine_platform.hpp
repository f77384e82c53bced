// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the embedded browser needs settled before the QApplication exists. Kept apart from the
// rest of the player, which loads the browser engine: the program runs this at start and loads
// the engine only when the first player window opens.

namespace zantiv {

// Before the QApplication exists: shared GL contexts, software rendering of the browser's
// scene, and the Chromium sandbox switched off only when running as root, where it cannot
// start.
void prepare_player_platform();

} // namespace zantiv
