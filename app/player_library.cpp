// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/player_library.hpp"

#include "app/config.hpp"
#include "common/log.hpp"
#include "player/player_module.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>

namespace zantiv {

// Resolves config::bin_to_lib against the executable's own folder, and cleanPath folds any ".." in
// it, so the result is a plain absolute folder path.
QString PlayerLibrary::folder() {
    return QDir::cleanPath(QDir(QCoreApplication::applicationDirPath())
                               .filePath(QString::fromUtf8(config::bin_to_lib)));
}

PlayerModule* PlayerLibrary::module() {
    if (module_ != nullptr) {
        return module_;
    }
    const QString path = QDir(folder()).filePath(QString::fromLatin1(player_module_file));
    // Never unloaded: the browser engine cannot be torn down and started again in one process.
    QLibrary library(path);
    library.setLoadHints(QLibrary::PreventUnloadHint);
    // resolve() loads the library first if needed; it yields null when the file cannot be loaded
    // or lacks the entry symbol, and errorString() then holds why.
    const auto entry = reinterpret_cast<PlayerModuleEntry>(library.resolve(player_module_entry));
    if (entry == nullptr) {
        qCWarning(log::app).noquote() << "the player cannot be loaded:" << library.errorString();
        return nullptr;
    }
    // Stored only once an entry was found, so later calls return it without touching the loader.
    module_ = entry();
    return module_;
}

} // namespace zantiv
