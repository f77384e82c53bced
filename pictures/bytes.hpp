// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Reading picture headers byte by byte; every caller has checked the length first.

#include <cstdint>
#include <string_view>

namespace zantiv::picture_bytes {

inline std::uint8_t byte_at(std::string_view bytes, std::size_t i) {
    return static_cast<std::uint8_t>(bytes[i]);
}

// Little-endian, as in GIF and PCX headers.
inline int read_u16(std::string_view bytes, std::size_t at) {
    return byte_at(bytes, at) | (byte_at(bytes, at + 1) << 8);
}

inline bool starts_with_bytes(std::string_view bytes, std::string_view prefix) {
    return bytes.size() >= prefix.size() && bytes.substr(0, prefix.size()) == prefix;
}

} // namespace zantiv::picture_bytes
