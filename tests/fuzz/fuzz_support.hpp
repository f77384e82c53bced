// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the fuzz targets share: a loud stop on the first disagreement.

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace zantiv::fuzz {

inline void print_bytes(const char* label, std::string_view bytes) {
    std::fprintf(stderr, "%s (%zu):", label, bytes.size());
    for (const char byte : bytes) {
        std::fprintf(stderr, " %02X", static_cast<unsigned char>(byte));
    }
    std::fprintf(stderr, "\n");
}

[[noreturn]] inline void disagree(const char* what) {
    std::fprintf(stderr, "disagreement: %s\n", what);
    std::abort();
}

} // namespace zantiv::fuzz
