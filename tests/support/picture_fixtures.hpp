// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Pictures made on the spot for the tests: Qt's writers where Qt can write the format,
// giflib for GIF (Qt cannot write it) and a small PCX encoder of our own.

#include <QImage>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zantiv::test {

// Bytes of `image` written by one of Qt's writers ("JPG", "BMP", "PNG", "ICO").
std::string qt_encoded(const QImage& image, const char* format, int quality = -1);

struct GifFrame {
    std::vector<std::uint8_t> indices; // width x height palette indices
    int delay_cs = 0;                  // hundredths of a second
};

struct GifPlan {
    int width = 0;
    int height = 0;
    std::vector<QRgb> palette; // a power of two, 2..256 entries
    std::vector<GifFrame> frames;
    bool gif89 = true;              // GIF87a has no extensions at all
    std::optional<int> loop_count;  // a NETSCAPE2.0 block when set
    std::optional<int> transparent; // index declared transparent in each frame
};

// Encoded by giflib into memory.
std::string gif_bytes(const GifPlan& plan);

struct PcxPlan {
    int bits_per_pixel = 8;
    int planes = 1;
    std::vector<QRgb> palette; // 16 entries go into the header, 256 after the pixels
};

// Encodes `image` (every colour must be in the palette unless 24 bits) with run-length
// lines padded to an even number of bytes per plane.
std::string pcx_bytes(const QImage& image, const PcxPlan& plan);

} // namespace zantiv::test
