#pragma once
// What the main window needs to know from the X server before its first show.

#include <QMargins>

class QWidget;

namespace zantiv {

// Whether a connection to the X display named by DISPLAY can be made; false without DISPLAY.
bool x11_display_reachable();

// The frame the window manager will put around `window`, asked before the window is mapped.
// Zero margins without X11 or without a window manager (the window then has no frame).
QMargins query_frame_extents(QWidget* window);

} // namespace zantiv
