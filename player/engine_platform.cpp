// SPDX-License-Identifier: GPL-3.0-or-later
#include "player/engine_platform.hpp"

#include "platform/environment.hpp"

#include <QCoreApplication>
#include <QtGlobal>

#include <unistd.h>

namespace zantiv {

void prepare_player_platform() {
    // All of these are for the browser engine in this process only; programs started for the
    // user get the user's values back (user_environment()).
    // Chromium refuses to start its sandbox as root; everyone else keeps it.
    if (geteuid() == 0)
        set_own_variable("QTWEBENGINE_DISABLE_SANDBOX", "1");
    // Nothing on disk, not even compiled shaders.
    set_own_variable("QT_DISABLE_SHADER_DISK_CACHE", "1");
    // Software rendering of the browser's scene takes about 100 MiB less for the process tree;
    // the two only work together, so set both or neither.
    if (!qEnvironmentVariableIsSet("QT_QUICK_BACKEND") &&
        !qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION")) {
        set_own_variable("QT_QUICK_BACKEND", "software");
        set_own_variable("QT_XCB_GL_INTEGRATION", "none");
    }
    // The engine checks this when it loads, which is after the QApplication exists: it must be
    // set now, or the engine warns and its GL sharing is off.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

} // namespace zantiv
