// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Whether the program can open a window at all, asked before Qt would abort on it.

namespace zantiv {

// Whether a connection to the X display named by DISPLAY can be made; false without DISPLAY.
bool x11_display_reachable();

} // namespace zantiv
