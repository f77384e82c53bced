// SPDX-License-Identifier: GPL-3.0-or-later
#include "clips.hpp"

#include <fstream>
#include <iterator>
#include <mutex>

namespace zantiv::demo {

std::optional<Clip> demo_clip(std::string_view extension) {
    std::string content_type;
    if (extension == "webm")
        content_type = "video/webm";
    else if (extension == "mp4")
        content_type = "video/mp4";
    else
        return std::nullopt;
    // Read once per process: the clips are about 100 KB each and never change while it runs.
    static std::mutex mutex;
    static std::optional<std::string> webm, mp4;
    const std::lock_guard lock(mutex);
    std::optional<std::string>& cached = extension == "webm" ? webm : mp4;
    if (!cached) {
        std::ifstream in(std::string(ZANTIV_DEMO_CLIP_DIR) + "/demo." + std::string(extension),
                         std::ios::binary);
        if (!in)
            return std::nullopt;
        cached = std::string(std::istreambuf_iterator<char>(in), {});
    }
    return Clip{*cached, content_type};
}

} // namespace zantiv::demo
