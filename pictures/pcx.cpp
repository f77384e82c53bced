// SPDX-License-Identifier: GPL-3.0-or-later
// A bounds-checked PCX decoder: no Qt image plugin reads PCX, and none of the libraries at hand
// was both correct and safe on hostile files.
#include "pictures/bytes.hpp"
#include "pictures/decoding.hpp"
#include "pictures/picture.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

namespace zantiv {

using namespace picture_bytes;

namespace {

// What decoding needs of a PCX header, checked: a size within the pixel limit and one of the
// layouts below, with lines long enough for the width.
struct PcxHeader {
    int bits_per_pixel = 0;
    int width = 0;
    int height = 0;
    int planes = 0;
    int bytes_per_line = 0;
    bool truecolour() const { return bits_per_pixel == 8 && planes == 3; }
};

constexpr std::size_t pcx_header_size = 128;
constexpr std::size_t pcx_vga_palette_size = 769; // 0x0C marker and 256 RGB triples

// Run-length decoding over [pos, end). A run may go on into the next scan line, as some
// writers do; a stream that ends early leaves the rest of the picture at its fill value.
class PcxRle {
public:
    PcxRle(std::string_view bytes, std::size_t begin, std::size_t end)
        : bytes_(bytes), pos_(begin), end_(end) {}

    // Fills line completely; false when the data ran out first, the rest of the line then 0.
    bool read_line(std::vector<std::uint8_t>& line) {
        std::size_t filled = 0;
        while (filled < line.size()) {
            if (run_left_ == 0) {
                if (!next_run()) {
                    std::fill(line.begin() + static_cast<std::ptrdiff_t>(filled), line.end(), 0);
                    return false;
                }
                continue; // a run may be empty (0xC0)
            }
            const std::size_t n = std::min<std::size_t>(run_left_, line.size() - filled);
            std::memset(line.data() + filled, run_value_, n);
            filled += n;
            run_left_ -= n;
        }
        return true;
    }

private:
    // A byte with both top bits set counts the repeats of the byte after it; any other byte
    // stands for itself.
    bool next_run() {
        if (pos_ >= end_) {
            return false;
        }
        const std::uint8_t c = byte_at(bytes_, pos_);
        if ((c & 0xC0) != 0xC0) {
            run_left_ = 1;
            run_value_ = c;
            ++pos_;
            return true;
        }
        if (end_ - pos_ < 2) {
            return false;
        }
        run_left_ = c & 0x3F;
        run_value_ = byte_at(bytes_, pos_ + 1);
        pos_ += 2;
        return true;
    }

    std::string_view bytes_;
    std::size_t pos_;
    std::size_t end_;
    std::size_t run_left_ = 0;
    std::uint8_t run_value_ = 0;
};

std::optional<PcxHeader> read_pcx_header(std::string_view bytes) {
    if (bytes.size() < pcx_header_size || byte_at(bytes, 0) != 0x0A) {
        return std::nullopt;
    }
    const int encoding = byte_at(bytes, 2);
    const int x_min = read_u16(bytes, 4);
    const int y_min = read_u16(bytes, 6);
    const int x_max = read_u16(bytes, 8);
    const int y_max = read_u16(bytes, 10);
    if (encoding != 1 || x_max < x_min || y_max < y_min) {
        return std::nullopt;
    }
    PcxHeader h;
    h.bits_per_pixel = byte_at(bytes, 3);
    h.planes = byte_at(bytes, 65);
    h.bytes_per_line = read_u16(bytes, 66);
    h.width = x_max - x_min + 1;
    h.height = y_max - y_min + 1;
    if (static_cast<long long>(h.width) * h.height > max_picture_pixels) {
        return std::nullopt;
    }

    const int bpp = h.bits_per_pixel;
    const bool mono_or_planar = bpp == 1 && h.planes >= 1 && h.planes <= 4;
    const bool packed = (bpp == 2 || bpp == 4 || bpp == 8) && h.planes == 1;
    if (!mono_or_planar && !packed && !h.truecolour()) {
        return std::nullopt;
    }
    // Each plane's line must hold the whole width; writers pad it (usually to an even count).
    const long long needed_bytes = (static_cast<long long>(h.width) * bpp + 7) / 8;
    if (h.bytes_per_line <= 0 || h.bytes_per_line < needed_bytes) {
        return std::nullopt;
    }
    return h;
}

struct PcxPalette {
    std::array<QRgb, 256> colours{};
    std::size_t data_end = 0; // where the run-length data ends: a trailing palette is no pixels
};

PcxPalette read_pcx_palette(std::string_view bytes, const PcxHeader& h) {
    PcxPalette palette;
    palette.data_end = bytes.size();
    const int bpp = h.bits_per_pixel;
    if (bpp == 8 && h.planes == 1) {
        // The 256-colour palette trails the pixel data behind a 0x0C marker.
        const bool has_vga_palette = bytes.size() >= pcx_header_size + pcx_vga_palette_size &&
                                     byte_at(bytes, bytes.size() - pcx_vga_palette_size) == 0x0C;
        if (has_vga_palette) {
            palette.data_end = bytes.size() - pcx_vga_palette_size;
            for (std::size_t i = 0; i < 256; ++i) {
                const std::size_t at = palette.data_end + 1 + i * 3;
                palette.colours[i] =
                    qRgb(byte_at(bytes, at), byte_at(bytes, at + 1), byte_at(bytes, at + 2));
            }
        } else {
            for (int i = 0; i < 256; ++i) {
                palette.colours[static_cast<std::size_t>(i)] = qRgb(i, i, i);
            }
        }
    } else if (bpp == 1 && h.planes == 1) {
        palette.colours[0] = qRgb(0, 0, 0);
        palette.colours[1] = qRgb(255, 255, 255);
    } else if (!h.truecolour()) {
        // 2 and 4 bit pictures, packed or as EGA bit planes, use the header's 16 colours.
        for (std::size_t i = 0; i < 16; ++i) {
            const std::size_t at = 16 + i * 3;
            palette.colours[i] =
                qRgb(byte_at(bytes, at), byte_at(bytes, at + 1), byte_at(bytes, at + 2));
        }
    }
    return palette;
}

// One decoded line (every plane, one after the other) into the pixels of `out`.
void unpack_pcx_line(const std::vector<std::uint8_t>& line, const PcxHeader& h,
                     const PcxPalette& palette, QRgb* out) {
    const auto plane_bytes = static_cast<std::size_t>(h.bytes_per_line);
    const int bpp = h.bits_per_pixel;
    for (int x = 0; x < h.width; ++x) {
        const auto ux = static_cast<std::size_t>(x);
        if (h.truecolour()) {
            out[x] = qRgb(line[ux], line[plane_bytes + ux], line[2 * plane_bytes + ux]);
        } else if (bpp == 1) {
            unsigned index = 0;
            for (std::size_t p = 0; p < static_cast<std::size_t>(h.planes); ++p) {
                const unsigned bit = (line[p * plane_bytes + ux / 8] >> (7 - ux % 8)) & 1U;
                index |= bit << p;
            }
            out[x] = palette.colours[index];
        } else {
            // Packed pixels, most significant bits first.
            const auto bits = static_cast<std::size_t>(bpp);
            const std::size_t bit_pos = ux * bits;
            const unsigned shift = static_cast<unsigned>(8 - bits - bit_pos % 8);
            const unsigned mask = (1U << bits) - 1U;
            out[x] = palette.colours[(line[bit_pos / 8] >> shift) & mask];
        }
    }
}

} // namespace

std::optional<QSize> decoding::pcx_declared_size(std::string_view bytes) {
    const std::optional<PcxHeader> h = read_pcx_header(bytes);
    if (!h) {
        return std::nullopt;
    }
    return QSize(h->width, h->height);
}

QImage decode_pcx(std::string_view bytes) {
    const std::optional<PcxHeader> h = read_pcx_header(bytes);
    if (!h) {
        return {};
    }
    const PcxPalette palette = read_pcx_palette(bytes, *h);

    QImage image(h->width, h->height, QImage::Format_RGB32);
    if (image.isNull()) {
        return {};
    }
    image.fill(qRgb(0, 0, 0));

    std::vector<std::uint8_t> line(static_cast<std::size_t>(h->bytes_per_line) *
                                   static_cast<std::size_t>(h->planes));
    PcxRle rle(bytes, pcx_header_size, palette.data_end);
    for (int y = 0; y < h->height; ++y) {
        const bool complete = rle.read_line(line);
        unpack_pcx_line(line, *h, palette, reinterpret_cast<QRgb*>(image.scanLine(y)));
        if (!complete) {
            break; // cut short: keep what was decoded, the rest stays black
        }
    }
    return image;
}

} // namespace zantiv
