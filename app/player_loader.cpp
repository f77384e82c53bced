// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/player_loader.hpp"

#include "common/log.hpp"
#include "directory/fetch.hpp"
#include "player/player_module.hpp"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLibrary>
#include <QString>

#include <dlfcn.h>

namespace zantiv {

namespace {

// The program's own shared libraries (the directory room's among them) and the player room lie
// in one folder, in the build tree as when installed: ask the dynamic loader where the
// directory room came from.
QString own_library_folder() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&fetch_global_init), &info) == 0 ||
        info.dli_fname == nullptr) {
        return {};
    }
    return QFileInfo(QFile::decodeName(info.dli_fname)).absolutePath();
}

PlayerModule* load_player_module() {
    const QString path =
        QDir(own_library_folder()).filePath(QString::fromLatin1(player_module_file));
    // Never unloaded: the browser engine cannot be torn down and started again in one process.
    QLibrary library(path);
    library.setLoadHints(QLibrary::PreventUnloadHint);
    const auto entry = reinterpret_cast<PlayerModuleEntry>(library.resolve(player_module_entry));
    if (entry == nullptr) {
        qCWarning(log::app).noquote() << "the player cannot be loaded:" << library.errorString();
        return nullptr;
    }
    return entry();
}

} // namespace

PlayerModule* player_module() {
    // GUI thread only, so a plain static is enough; a failed load is tried again next time.
    static PlayerModule* module = nullptr;
    if (module == nullptr) {
        module = load_player_module();
    }
    return module;
}

} // namespace zantiv
