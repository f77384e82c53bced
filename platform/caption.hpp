// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A window caption shown exactly as given. Qt's own title path changes two kinds of text on its
// way to the window manager: an empty title becomes the application's name, and "[*]" is taken
// for the "modified" marker and dropped. A caption here is the stream's title, whatever it holds.

#include <QString>

class QWidget;

namespace zantiv {

// Sets `window`'s title (as windowTitle() reads it) and the name the window manager shows for
// it, both to `text` exactly. `window` must be a top-level window; its native window is created
// if it does not exist yet, so that Qt cannot write its own version of the name afterwards.
void set_caption(QWidget& window, const QString& text);

} // namespace zantiv
