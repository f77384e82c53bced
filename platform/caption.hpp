// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A window caption shown exactly as given. Qt's own title path changes two kinds of text on its
// way to the window manager: an empty title becomes the application's name, and "[*]" is taken
// for the "modified" marker and dropped. A caption here is the stream's title, whatever it holds.
//
// Whatever it holds includes a title of many megabytes, which the X server cannot take in one
// property write (it closes the connection, and Qt ends the program). The window system, and
// with it the window's title in Qt, gets the caption's first window_system_caption_bytes bytes;
// the text the caption was made from is the caller's and stays whole.

#include <QByteArray>
#include <QString>

class QWidget;

namespace zantiv {

// The most UTF-8 bytes of a caption given to the window system. An X server without the
// BIG-REQUESTS extension takes requests up to 256 KiB, and the name is written more than once
// (_NET_WM_NAME, WM_NAME, Qt's own copies); window managers and task bars show a few hundred
// characters of a title at most and may copy it into requests of their own. 4 KiB (1,365
// Chinese characters or more) is far inside every one of those limits and far beyond what any
// title bar shows.
inline constexpr qsizetype window_system_caption_bytes = 4096;

// The longest prefix of the UTF-8 text `utf8` that has at most `max_bytes` bytes and ends on a
// character boundary, so that it is valid UTF-8 whenever `utf8` is.
QByteArray utf8_prefix(const QByteArray& utf8, qsizetype max_bytes);

// `text` as the window system is given it: at most window_system_caption_bytes bytes of UTF-8.
QString window_system_caption(const QString& text);

// Sets `window`'s title (as windowTitle() reads it) and the name the window manager shows for
// it to `text` exactly, or to window_system_caption(text) when that is shorter. `window` must
// be a top-level window; its native window is created if it does not exist yet, so that Qt
// cannot write its own version of the name afterwards.
void set_caption(QWidget& window, const QString& text);

} // namespace zantiv
