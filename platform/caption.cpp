// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/caption.hpp"

#include "common/log.hpp"
#include "platform/window_manager.hpp"

#include <QGuiApplication>
#include <QWidget>

#include <algorithm>

namespace zantiv {

QByteArray utf8_prefix(const QByteArray& utf8, qsizetype max_bytes) {
    if (utf8.size() <= max_bytes) {
        return utf8;
    }
    qsizetype end = std::max<qsizetype>(max_bytes, 0);
    // The byte after the cut continues a character (10xxxxxx): step back to where it starts.
    while (end > 0 && (static_cast<unsigned char>(utf8[end]) & 0xC0) == 0x80) {
        --end;
    }
    return utf8.left(end);
}

QString window_system_caption(const QString& text) {
    // Every UTF-16 unit makes at least one byte of UTF-8: a text this short always fits.
    if (text.size() <= window_system_caption_bytes / 3) {
        return text;
    }
    const QByteArray utf8 = text.toUtf8();
    if (utf8.size() <= window_system_caption_bytes) {
        return text;
    }
    return QString::fromUtf8(utf8_prefix(utf8, window_system_caption_bytes));
}

void set_caption(QWidget& window, const QString& text) {
    const QString shown = window_system_caption(text);
    const bool cut = shown.size() != text.size();
    if (cut) {
        qCInfo(log::platform) << "a caption of" << text.size() << "characters is shown as its first"
                              << shown.size();
    }
    window.setWindowTitle(shown);
    // Only X11 has a name of ours to write; elsewhere Qt's title is all there is.
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        return;
    }
    // Qt has just written its altered version of the title (at the creation of the native
    // window, or in setWindowTitle above); overwrite it with the text itself.
    if (!x11::set_window_name(window.winId(), shown)) {
        qCWarning(log::platform) << "the window manager was not given the caption" << shown;
    }
}

} // namespace zantiv
