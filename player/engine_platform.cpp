#include "player/engine_platform.hpp"

#include <QCoreApplication>
#include <QtGlobal>

#include <unistd.h>

namespace zantiv {

void prepare_player_platform() {
    // Chromium refuses to start its sandbox as root; everyone else keeps it.
    if (geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    // Nothing on disk, not even compiled shaders.
    qputenv("QT_DISABLE_SHADER_DISK_CACHE", "1");
    // Software rendering of the browser's scene takes about 100 MiB less for the process tree;
    // the two only work together, so set both or neither.
    if (!qEnvironmentVariableIsSet("QT_QUICK_BACKEND") &&
        !qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION")) {
        qputenv("QT_QUICK_BACKEND", "software");
        qputenv("QT_XCB_GL_INTEGRATION", "none");
    }
    // The engine checks this when it loads, which is after the QApplication exists: it must be
    // set now, or the engine warns and its GL sharing is off.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

} // namespace zantiv
