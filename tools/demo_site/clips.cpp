// SPDX-License-Identifier: GPL-3.0-or-later
#include "clips.hpp"

#include <QFile>

#include <mutex>

namespace zantiv::demo {

std::optional<Clip> demo_clip(std::string_view extension) {
    std::string content_type;
    if (extension == "webm") {
        content_type = "video/webm";
    } else if (extension == "mp4") {
        content_type = "video/mp4";
    } else {
        return std::nullopt;
    }
    // Read once per process: the clips are about 100 KB each and never change while it runs.
    static std::mutex mutex;
    static std::optional<std::string> webm, mp4;
    const std::lock_guard lock(mutex);
    std::optional<std::string>& cached = extension == "webm" ? webm : mp4;
    if (!cached) {
        // Compiled in, so the site plays them wherever it is installed.
        QFile in(QStringLiteral(":/zantiv-demo/demo.") +
                 QString::fromUtf8(extension.data(), static_cast<qsizetype>(extension.size())));
        if (!in.open(QIODevice::ReadOnly)) {
            return std::nullopt;
        }
        cached = in.readAll().toStdString();
    }
    return Clip{*cached, content_type};
}

} // namespace zantiv::demo
