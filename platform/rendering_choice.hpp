// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// How the browser engine draws: on the GPU when the machine has a hardware OpenGL driver, in
// software where the only OpenGL is a software rasterizer. There the engine's GL path would run
// on that same rasterizer and only cost memory (about 100 MiB more for the process tree).

#include <optional>
#include <string>
#include <string_view>

namespace zantiv {

enum class Rendering { software, gpu };

// What OpenGL reports for the machine's default device: GL_RENDERER and GL_VENDOR.
struct GlStrings {
    std::string renderer;
    std::string vendor;
};

// Pure: software for a software rasterizer (llvmpipe, softpipe, swrast) or when no OpenGL
// answered (empty renderer); the GPU for anything else.
Rendering choose_rendering(std::string_view renderer, std::string_view vendor);

// Asks OpenGL (EGL, without a window) in a short-lived child process, so that none of the
// driver's libraries (llvmpipe alone maps some 60 MiB) stay in this one; nullopt when there is
// no answer within a second. Before any thread starts: it forks.
std::optional<GlStrings> query_gl_strings();

// The choice for this machine: software without asking OpenGL when no hardware driver can exist
// (no GPU render node under /dev/dri, or Mesa told to use software), else from what OpenGL says.
// Logs the choice.
Rendering detect_rendering();

} // namespace zantiv
