#include "player/player.hpp"

#include "directory/encoding.hpp"
#include "directory/fetch.hpp"
#include "directory/stream_list.hpp"
#include "directory/text.hpp"
#include "player/browser.hpp"
#include "player/caption.hpp"
#include "player/log.hpp"
#include "player/player_window.hpp"

#include <QCoreApplication>
#include <QString>

#include <unistd.h>

Q_LOGGING_CATEGORY(zantiv_player_log, "zantiv.player")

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
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

void open_player(const std::string& player_host, const PlayerHooks& hooks) {
    const auto entry = stream_list.at(current_index.load());
    if (!entry)
        return;
    const Text link = entry->channel_url;
    // Only the request matters: its cookies go with the browser's requests for the player.
    { const Text channel_page = bytes_to_text(fetch_url(entry->channel_url)); }
    const std::string address = make_player_address(link, player_host);
    PlayerWindow* window = PlayerWindow::open(hooks);
    if (!window)
        return;
    window->browser()->set_address(QString::fromStdString(gb18030_to_utf8(address)));
    set_caption(*window, QString::fromStdString(gb18030_to_utf8(entry->title)));
}

} // namespace zantiv
