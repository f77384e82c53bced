// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/engine_platform.hpp"

#include "common/log.hpp"
#include "platform/environment.hpp"
#include "platform/rendering_choice.hpp"

#include <QCoreApplication>
#include <QtGlobal>

#include <unistd.h>

namespace zantiv {

void prepare_process(WithoutDisplay without_display) {
    // All of these are for the libraries in this process only; programs started for the user
    // get the user's values back (user_environment()).
    if (without_display == WithoutDisplay::offscreen &&
        !qEnvironmentVariableIsSet("QT_QPA_PLATFORM") && !qEnvironmentVariableIsSet("DISPLAY")) {
        set_own_variable("QT_QPA_PLATFORM", "offscreen");
    }
    // Without a session bus, D-Bus clients (Qt's, the browser's) would start one of their own
    // and leave its address in the home folder; the program keeps no files, so it goes without.
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
        set_own_variable("DBUS_SESSION_BUS_ADDRESS", "disabled:");
    }
    // Chromium refuses to start its sandbox as root; everyone else keeps it.
    if (geteuid() == 0) {
        set_own_variable("QTWEBENGINE_DISABLE_SANDBOX", "1");
    }
    // Nothing on disk, not even compiled shaders.
    set_own_variable("QT_DISABLE_SHADER_DISK_CACHE", "1");
    // Where OpenGL is only a software rasterizer, software rendering of the browser's scene
    // takes about 100 MiB less for the process tree; the two variables only work together, so
    // set both or neither. A user's own choice of either is kept, and then nothing is asked.
    if (qEnvironmentVariableIsSet("QT_QUICK_BACKEND") ||
        qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION")) {
        qCInfo(log::platform, "rendering as QT_QUICK_BACKEND and QT_XCB_GL_INTEGRATION say");
    } else if (detect_rendering() == Rendering::software) {
        set_own_variable("QT_QUICK_BACKEND", "software");
        set_own_variable("QT_XCB_GL_INTEGRATION", "none");
    }
    // The engine checks this when it loads, which is after the QApplication exists: it must be
    // set now, or the engine warns and its GL sharing is off.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

} // namespace zantiv
