// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/caption.hpp"

#include "common/log.hpp"
#include "platform/window_manager.hpp"

#include <QGuiApplication>
#include <QWidget>

namespace zantiv {

void set_caption(QWidget& window, const QString& text) {
    window.setWindowTitle(text);
    // Only X11 has a name of ours to write; elsewhere Qt's title is all there is.
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return;
    // Qt has just written its altered version of the title (at the creation of the native
    // window, or in setWindowTitle above); overwrite it with the text itself.
    if (!x11::set_window_name(window.winId(), text))
        qCWarning(log::platform) << "the window manager was not given the caption" << text;
}

} // namespace zantiv
