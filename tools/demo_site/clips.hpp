// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The player page's test clip, made by ffmpeg when the site is built and compiled into it.

#include <optional>
#include <string>
#include <string_view>

namespace zantiv::demo {

struct Clip {
    std::string bytes;
    std::string content_type;
};

// "webm" or "mp4"; nothing for other names.
std::optional<Clip> demo_clip(std::string_view extension);

} // namespace zantiv::demo
