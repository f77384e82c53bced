// SPDX-License-Identifier: GPL-3.0-or-later
// GIF frame delays as the file states them: Qt rounds a delay of 0 or 1 up to 100 ms before
// anyone sees it.
#include "pictures/bytes.hpp"
#include "pictures/picture.hpp"

#include <cstdint>
#include <vector>

namespace zantiv {

using namespace picture_bytes;

std::vector<int> read_gif_delays(std::string_view bytes) {
    std::vector<int> delays;
    if (bytes.size() < 13 ||
        (!starts_with_bytes(bytes, "GIF87a") && !starts_with_bytes(bytes, "GIF89a"))) {
        return delays;
    }
    const std::size_t size = bytes.size();
    const auto colour_table_bytes = [](std::uint8_t flags) -> std::size_t {
        return (flags & 0x80) ? 3U * (1U << ((flags & 0x07) + 1)) : 0U;
    };
    // Skips a chain of data sub-blocks ending at a zero-length block; false if cut short.
    const auto skip_sub_blocks = [&](std::size_t& pos) {
        while (pos < size) {
            const std::size_t n = byte_at(bytes, pos++);
            if (n == 0) {
                return true;
            }
            if (n > size - pos) {
                return false;
            }
            pos += n;
        }
        return false;
    };

    std::size_t pos = 13 + colour_table_bytes(byte_at(bytes, 10));
    int pending_delay = 0; // a Graphic Control Extension applies to the next image only
    while (pos < size) {
        const std::uint8_t introducer = byte_at(bytes, pos++);
        if (introducer == 0x21) { // extension
            if (pos >= size) {
                break;
            }
            const std::uint8_t label = byte_at(bytes, pos++);
            if (label == 0xF9 && pos + 4 < size && byte_at(bytes, pos) >= 4) {
                // Block size, packed fields, then the delay in hundredths of a second.
                pending_delay = read_u16(bytes, pos + 2) * 10;
            }
            if (!skip_sub_blocks(pos)) {
                break;
            }
        } else if (introducer == 0x2C) { // image descriptor
            delays.push_back(pending_delay);
            pending_delay = 0;
            if (size - pos < 9) {
                break;
            }
            const std::uint8_t flags = byte_at(bytes, pos + 8);
            pos += 9;
            const std::size_t table = colour_table_bytes(flags);
            if (table > size - pos) {
                break;
            }
            pos += table;
            if (pos >= size) {
                break;
            }
            ++pos; // LZW minimum code size
            if (!skip_sub_blocks(pos)) {
                break;
            }
        } else {
            break; // the trailer (0x3B), or bytes that are no GIF block
        }
    }
    return delays;
}

} // namespace zantiv
