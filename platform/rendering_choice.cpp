// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/rendering_choice.hpp"

#include "common/log.hpp"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace zantiv {
namespace {

// Case-insensitive substring test, not a whole-word match: "LLVMpipe (LLVM 15.0.6, 256 bits)"
// contains "llvmpipe". The cast to unsigned char keeps std::tolower defined for bytes above 127.
bool contains_word(std::string_view text, std::string_view word) {
    const auto lower = [](char c) {
        return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    };
    return std::search(text.begin(), text.end(), word.begin(), word.end(),
                       [&](char a, char b) { return lower(a) == lower(b); }) != text.end();
}

// GL_RENDERER of Mesa's software rasterizers: "llvmpipe (LLVM 15.0.6, 256 bits)", "softpipe",
// "Software Rasterizer" (the classic swrast) and "swrast" as some drivers name it.
constexpr std::array<std::string_view, 4> software_rasterizers = {"llvmpipe", "softpipe", "swrast",
                                                                  "software rasterizer"};

// A GPU render node exists: only then can any hardware OpenGL driver run.
bool has_render_node() {
    std::error_code error;
    // With the error_code overload, a missing or unreadable /dev/dri yields an empty iteration
    // instead of an exception, so the answer is false.
    for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", error)) {
        // A starts-with test: "renderD128" matches, "card0" does not.
        if (entry.path().filename().string().rfind("renderD", 0) == 0) {
            return true;
        }
    }
    return false;
}

// Mesa's own switch to software; with it set the answer is known without asking.
bool mesa_told_software() {
    const char* always_software = std::getenv("LIBGL_ALWAYS_SOFTWARE");
    // Any non-empty value other than "0" counts: "1" or "true" means software, while unset, "" and
    // "0" leave the choice to the later checks.
    if (always_software != nullptr && *always_software != '\0' &&
        std::strcmp(always_software, "0") != 0) {
        return true;
    }
    const char* gallium = std::getenv("GALLIUM_DRIVER");
    // Only these two Gallium names force software; any other driver name still goes through the
    // render-node check and OpenGL.
    return gallium != nullptr &&
           (std::strcmp(gallium, "llvmpipe") == 0 || std::strcmp(gallium, "softpipe") == 0);
}

// In the child: GL_RENDERER '\n' GL_VENDOR of a context on the default device, without a
// window or a display connection.
std::string ask_egl() {
    using GetString = const unsigned char* (*)(unsigned int);
    EGLDisplay display = EGL_NO_DISPLAY;
    // The surfaceless Mesa platform needs no display server; if the extension function or that
    // platform is missing, the default EGL display is tried instead.
    const auto platform_display = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
        eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (platform_display != nullptr) {
        display = platform_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    }
    if (display == EGL_NO_DISPLAY) {
        display = eglGetDisplay(EGL_DEFAULT_DISPLAY);
    }
    EGLint major = 0;
    EGLint minor = 0;
    // Every failure returns an empty string, which has no newline, so the parent turns it into
    // nullopt.
    if (display == EGL_NO_DISPLAY || eglInitialize(display, &major, &minor) != EGL_TRUE ||
        eglBindAPI(EGL_OPENGL_ES_API) != EGL_TRUE) {
        return {};
    }
    const EGLint attributes[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
    // A context without a config, made current without surfaces: nothing is drawn, only
    // glGetString is called.
    const EGLContext context =
        eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
    if (context == EGL_NO_CONTEXT ||
        eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context) != EGL_TRUE) {
        return {};
    }
    const auto get_string = reinterpret_cast<GetString>(eglGetProcAddress("glGetString"));
    if (get_string == nullptr) {
        return {};
    }
    const auto text = [&](unsigned int name) {
        const unsigned char* value = get_string(name);
        return value != nullptr ? std::string(reinterpret_cast<const char*>(value)) : std::string();
    };
    // The standard OpenGL enum values for GL_VENDOR and GL_RENDERER.
    constexpr unsigned int gl_vendor = 0x1F00;
    constexpr unsigned int gl_renderer = 0x1F01;
    // For example "llvmpipe (LLVM 15.0.6, 256 bits)\nMesa"; the parent splits at the first
    // newline.
    return text(gl_renderer) + '\n' + text(gl_vendor);
}

} // namespace

Rendering choose_rendering(std::string_view renderer, std::string_view vendor) {
    // An empty renderer means OpenGL gave no answer.
    if (renderer.empty()) {
        return Rendering::software;
    }
    for (const std::string_view name : software_rasterizers) {
        if (contains_word(renderer, name) || contains_word(vendor, name)) {
            return Rendering::software;
        }
    }
    return Rendering::gpu;
}

std::optional<GlStrings> query_gl_strings() {
    int fds[2];
    if (pipe(fds) != 0) {
        return std::nullopt;
    }
    const pid_t child = fork();
    if (child < 0) {
        close(fds[0]);
        close(fds[1]);
        return std::nullopt;
    }
    // Only the child loads the EGL driver, so its mappings vanish with the child.
    if (child == 0) {
        close(fds[0]);
        const std::string answer = ask_egl();
        // The parent judges the result by the bytes it reads, not by this exit status.
        const ssize_t written = write(fds[1], answer.data(), answer.size());
        // No destructors, no atexit handlers of the parent's libraries in the child.
        _exit(written == static_cast<ssize_t>(answer.size()) ? 0 : 1);
    }
    close(fds[1]);
    std::string answer;
    // A driver that hangs must not hold up the start: one second, then the child is killed.
    pollfd readable{fds[0], POLLIN, 0};
    char buffer[512];
    // Each poll waits up to a second for more data. A child that writes and exits ends the loop at
    // once, because read then returns 0.
    while (poll(&readable, 1, 1000) > 0) {
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n <= 0) {
            break;
        }
        answer.append(buffer, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    // Killing an exited child does no harm, and it stops a hung one; waitpid reaps the child
    // either way, so no zombie remains.
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    const auto newline = answer.find('\n');
    // No newline means the child wrote nothing or was cut off; a newline at 0 means an empty
    // renderer. Both count as no answer.
    if (newline == std::string::npos || newline == 0) {
        return std::nullopt;
    }
    return GlStrings{answer.substr(0, newline), answer.substr(newline + 1)};
}

Rendering detect_rendering() {
    // The cheap checks come first, so the fork runs only when a hardware driver could exist.
    if (mesa_told_software()) {
        qCInfo(log::platform, "rendering in software: Mesa is set to software rendering");
        return Rendering::software;
    }
    if (!has_render_node()) {
        qCInfo(log::platform, "rendering in software: no GPU render node in /dev/dri");
        return Rendering::software;
    }
    const std::optional<GlStrings> gl = query_gl_strings();
    // No answer from OpenGL counts as software.
    const Rendering choice = gl ? choose_rendering(gl->renderer, gl->vendor) : Rendering::software;
    qCInfo(log::platform, "rendering %s: OpenGL renderer \"%s\", vendor \"%s\"",
           choice == Rendering::gpu ? "on the GPU" : "in software",
           gl ? gl->renderer.c_str() : "(no answer)", gl ? gl->vendor.c_str() : "");
    return choice;
}

} // namespace zantiv
