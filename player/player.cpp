#include "player/player.hpp"

#include "directory/encoding.hpp"
#include "directory/fetch.hpp"
#include "directory/text.hpp"
#include "platform/caption.hpp"
#include "platform/environment.hpp"
#include "platform/window_manager.hpp"
#include "player/browser.hpp"
#include "player/player_window.hpp"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QString>

#include <unistd.h>

#include <algorithm>
#include <chrono>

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
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

PlayerWindow* open_player(const StreamEntry& entry, const std::string& player_host) {
    const Text link = entry.channel_url;
    // Only the request matters: its cookies go with the browser's requests for the player.
    // The request runs on the GUI thread, before the window opens, so both windows wait for it:
    // the pointer says the program is busy, and a slow site gets channel_request_limit at most.
    {
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        x11::flush();
        FetchLimits limits = fetch_limits();
        limits.total_timeout =
            std::min<std::chrono::milliseconds>(limits.total_timeout, channel_request_limit);
        const Text channel_page = bytes_to_text(fetch_url(entry.channel_url, limits));
        QGuiApplication::restoreOverrideCursor();
    }
    const std::string address = make_player_address(link, player_host);
    PlayerWindow* window = PlayerWindow::open();
    if (!window)
        return nullptr;
    window->browser()->set_address(QString::fromStdString(gb18030_to_utf8(address)));
    set_caption(*window, QString::fromStdString(gb18030_to_utf8(entry.title)));
    return window;
}

} // namespace zantiv
