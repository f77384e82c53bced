// SPDX-License-Identifier: GPL-3.0-or-later
// How the browser engine draws: software where OpenGL is only a software rasterizer, the GPU
// where a hardware driver answers; and asking OpenGL leaves none of its driver in this process.
#include "platform/rendering_choice.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace {

using zantiv::Rendering;

TEST(RenderingChoice, SoftwareOnlyForSoftwareRasterizersOrNoAnswer) {
    struct Case {
        const char* renderer;
        const char* vendor;
        Rendering expected;
    };
    const Case cases[] = {
        {"llvmpipe (LLVM 15.0.6, 256 bits)", "Mesa/X.org", Rendering::software},
        {"llvmpipe (LLVM 11.0.1, 256 bits)", "VMware, Inc.", Rendering::software},
        {"softpipe", "Mesa/X.org", Rendering::software},
        {"Software Rasterizer", "Mesa Project", Rendering::software},
        {"swrast", "Mesa", Rendering::software},
        {"LLVMPIPE", "", Rendering::software},
        {"", "", Rendering::software},
        {"", "Mesa/X.org", Rendering::software},
        {"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", "Intel", Rendering::gpu},
        {"AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)", "AMD",
         Rendering::gpu},
        {"NVIDIA GeForce GTX 1650/PCIe/SSE2", "NVIDIA Corporation", Rendering::gpu},
        {"NV117", "nouveau", Rendering::gpu},
        {"virgl (Mesa Intel(R) Xe Graphics (TGL GT2))", "Mesa/X.org", Rendering::gpu},
        {"Mali-G52 (Panfrost)", "Panfrost", Rendering::gpu},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.renderer) + " / " + c.vendor);
        EXPECT_EQ(zantiv::choose_rendering(c.renderer, c.vendor), c.expected);
    }
}

// Lines of this process's memory map that name an OpenGL driver of Mesa.
std::string driver_mappings() {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    std::string found;
    while (std::getline(maps, line)) {
        if (line.find("_dri.so") != std::string::npos ||
            line.find("libLLVM") != std::string::npos ||
            line.find("libEGL_mesa") != std::string::npos) {
            found += line + '\n';
        }
    }
    return found;
}

TEST(RenderingChoice, OpenGLAnswersFromAChildAndLeavesNoDriverHere) {
    ASSERT_EQ(driver_mappings(), "");
    const auto gl = zantiv::query_gl_strings();
    ASSERT_TRUE(gl.has_value()) << "EGL gave no renderer";
    EXPECT_FALSE(gl->renderer.empty());
    EXPECT_FALSE(gl->vendor.empty());
    EXPECT_EQ(driver_mappings(), "");
}

} // namespace
