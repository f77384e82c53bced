// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/picture_fixtures.hpp"

#include <QBuffer>
#include <QImageWriter>

#include <gif_lib.h>

#include <algorithm>
#include <memory>
#include <stdexcept>

namespace zantiv::test {

// Writes through a QBuffer into a QByteArray, so no file is touched. A quality of -1 leaves the
// writer's default. A format the writer refuses throws rather than giving empty bytes.
std::string qt_encoded(const QImage& image, const char* format, int quality) {
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    if (!writer.write(image)) {
        throw std::runtime_error("Qt could not write " + std::string(format));
    }
    return out.toStdString();
}

namespace {

// giflib's output callback. UserData is the std::string handed to EGifOpen in gif_bytes. Returning
// the full length tells giflib that every byte was taken.
int append_bytes(GifFileType* gif, const GifByteType* data, int length) {
    auto* out = static_cast<std::string*>(gif->UserData);
    out->append(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length));
    return length;
}

// Closes the encoder if gif_bytes leaves by an exception. On success the pointer is released
// before its own close call, so it is closed once.
struct GifCloser {
    void operator()(GifFileType* gif) const { EGifCloseFile(gif, nullptr); }
};
struct ColourMapFreer {
    void operator()(ColorMapObject* map) const { GifFreeMapObject(map); }
};

// Turns a giflib status into an exception that names the step that failed.
void check(int result, const char* what) {
    if (result != GIF_OK) {
        throw std::runtime_error(std::string("giflib failed: ") + what);
    }
}

} // namespace

std::string gif_bytes(const GifPlan& plan) {
    std::string out;
    int error = 0;
    std::unique_ptr<GifFileType, GifCloser> gif(EGifOpen(&out, append_bytes, &error));
    if (!gif) {
        throw std::runtime_error("EGifOpen failed");
    }
    // The palette becomes giflib's RGB triples, and alpha is dropped.
    std::vector<GifColorType> colours;
    for (const QRgb c : plan.palette) {
        colours.push_back(GifColorType{static_cast<GifByteType>(qRed(c)),
                                       static_cast<GifByteType>(qGreen(c)),
                                       static_cast<GifByteType>(qBlue(c))});
    }
    const std::unique_ptr<ColorMapObject, ColourMapFreer> map(
        GifMakeMapObject(static_cast<int>(colours.size()), colours.data()));
    // The version must be set before the screen descriptor is written. With false the file is
    // GIF87a, and that is why the extensions below are skipped.
    EGifSetGifVersion(gif.get(), plan.gif89);
    // Colour resolution 8 and background index 0, with the palette as the global colour map.
    check(EGifPutScreenDesc(gif.get(), plan.width, plan.height, 8, 0, map.get()), "screen");
    // NETSCAPE2.0 application block: the 11-byte name, then a sub-block of 1 and the loop count in
    // little-endian. For example, 300 gives 1, 44, 1.
    if (plan.loop_count) {
        const GifByteType netscape[] = {'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'};
        const GifByteType loops[] = {1, static_cast<GifByteType>(*plan.loop_count & 0xFF),
                                     static_cast<GifByteType>(*plan.loop_count >> 8)};
        check(EGifPutExtensionLeader(gif.get(), APPLICATION_EXT_FUNC_CODE), "leader");
        check(EGifPutExtensionBlock(gif.get(), 11, netscape), "netscape");
        check(EGifPutExtensionBlock(gif.get(), 3, loops), "loops");
        check(EGifPutExtensionTrailer(gif.get()), "trailer");
    }
    for (const GifFrame& frame : plan.frames) {
        if (plan.gif89) {
            // Graphic control block. Bits 2–4 hold disposal method 1 and bit 0 is the transparency
            // flag. The delay follows in little-endian hundredths, so 250 gives 250, 0. The last
            // byte is the transparent index, or 0 when there is none.
            const GifByteType control[] = {
                static_cast<GifByteType>((1 << 2) | (plan.transparent ? 1 : 0)),
                static_cast<GifByteType>(frame.delay_cs & 0xFF),
                static_cast<GifByteType>(frame.delay_cs >> 8),
                static_cast<GifByteType>(plan.transparent.value_or(0))};
            check(EGifPutExtension(gif.get(), GRAPHICS_EXT_FUNC_CODE, 4, control), "control");
        }
        // Each frame covers the whole screen from 0,0, is not interlaced and uses the global map.
        check(EGifPutImageDesc(gif.get(), 0, 0, plan.width, plan.height, false, nullptr), "image");
        // One EGifPutLine call writes all width × height indices of the frame.
        std::vector<GifPixelType> pixels(frame.indices.begin(), frame.indices.end());
        check(EGifPutLine(gif.get(), pixels.data(), static_cast<int>(pixels.size())), "pixels");
    }
    // Released first so that GifCloser does not close it a second time. `out` holds the whole file
    // only after this close.
    check(EGifCloseFile(gif.release(), &error), "close");
    return out;
}

namespace {

// Little-endian 16-bit field, so 639 is written as 0x7F, 0x02.
void put_u16(std::string& out, std::size_t at, int value) {
    out[at] = static_cast<char>(value & 0xFF);
    out[at + 1] = static_cast<char>((value >> 8) & 0xFF);
}

// PCX run-length coding of one scanline, with no run crossing lines. A run of up to 63 equal bytes
// becomes 0xC0|count and then the byte, so five 0x10 bytes give 0xC5 0x10. A lone byte with both
// top bits set must also be written as a run of 1 (0xC8 gives 0xC1 0xC8). Otherwise a reader would
// take it for a count.
void rle_line(std::string& out, const std::vector<std::uint8_t>& line) {
    std::size_t i = 0;
    while (i < line.size()) {
        std::size_t run = 1;
        while (i + run < line.size() && run < 63 && line[i + run] == line[i]) {
            ++run;
        }
        if (run > 1 || (line[i] & 0xC0) == 0xC0) {
            out.push_back(static_cast<char>(0xC0 | run));
        }
        out.push_back(static_cast<char>(line[i]));
        i += run;
    }
}

} // namespace

std::string pcx_bytes(const QImage& source, const PcxPlan& plan) {
    // RGB32 lets each scanline be read as QRgb values.
    const QImage image = source.convertToFormat(QImage::Format_RGB32);
    const int w = image.width();
    const int h = image.height();
    const int bpp = plan.bits_per_pixel;
    // Bytes per plane line are rounded up to whole bytes and then to an even count. For a width of
    // 5 at 4 bits this gives 3, then 4.
    int bytes_per_line = (w * bpp + 7) / 8;
    bytes_per_line += bytes_per_line % 2;

    // 128-byte zeroed header with manufacturer, version 5, encoding 1 (RLE) and bits per pixel.
    // Xmax and Ymax below are inclusive, hence w-1 and h-1.
    std::string out(128, '\0');
    out[0] = 0x0A;
    out[1] = 5;
    out[2] = 1;
    out[3] = static_cast<char>(bpp);
    put_u16(out, 8, w - 1);
    put_u16(out, 10, h - 1);
    put_u16(out, 12, 72);
    put_u16(out, 14, 72);
    // Only a palette of up to 16 entries fits the header. A larger one is written after the
    // pixels, and only for 8 bits in one plane.
    if (plan.palette.size() <= 16) {
        for (std::size_t i = 0; i < plan.palette.size(); ++i) {
            out[16 + i * 3] = static_cast<char>(qRed(plan.palette[i]));
            out[16 + i * 3 + 1] = static_cast<char>(qGreen(plan.palette[i]));
            out[16 + i * 3 + 2] = static_cast<char>(qBlue(plan.palette[i]));
        }
    }
    out[65] = static_cast<char>(plan.planes);
    put_u16(out, 66, bytes_per_line);
    put_u16(out, 68, 1);

    // Alpha is forced opaque so that a pixel matches its opaque palette entry. A colour that is
    // not in the palette throws.
    const auto index_of = [&](QRgb colour) {
        const auto it = std::find(plan.palette.begin(), plan.palette.end(), colour | 0xFF000000);
        if (it == plan.palette.end()) {
            throw std::runtime_error("colour not in the PCX palette");
        }
        return static_cast<unsigned>(it - plan.palette.begin());
    };

    const auto bpl = static_cast<std::size_t>(bytes_per_line);
    for (int y = 0; y < h; ++y) {
        // The planes lie back to back, bpl bytes each. Zeroing keeps the padding and any unset
        // bits at 0.
        std::vector<std::uint8_t> line(bpl * static_cast<std::size_t>(plan.planes), 0);
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            const auto ux = static_cast<std::size_t>(x);
            if (bpp == 8 && plan.planes == 3) {
                line[ux] = static_cast<std::uint8_t>(qRed(row[x]));
                line[bpl + ux] = static_cast<std::uint8_t>(qGreen(row[x]));
                line[2 * bpl + ux] = static_cast<std::uint8_t>(qBlue(row[x]));
            } else if (bpp == 1) {
                const unsigned index = index_of(row[x]);
                for (std::size_t p = 0; p < static_cast<std::size_t>(plan.planes); ++p) {
                    if ((index >> p) & 1U) {
                        line[p * bpl + ux / 8] |= static_cast<std::uint8_t>(0x80U >> (ux % 8));
                    }
                }
            } else {
                // Packed from the high bits. At 4 bits, x=2 fills the high nibble of byte 1 (shift
                // 4), and x=3 fills the low nibble (shift 0).
                const unsigned index = index_of(row[x]);
                const std::size_t bit = ux * static_cast<std::size_t>(bpp);
                const unsigned shift = 8U - static_cast<unsigned>(bpp) - bit % 8;
                line[bit / 8] |= static_cast<std::uint8_t>(index << shift);
            }
        }
        rle_line(out, line);
    }
    // 256-colour trailer: the 0x0C marker, then 768 bytes. Entries past the palette are black.
    if (bpp == 8 && plan.planes == 1) {
        out.push_back(0x0C);
        for (std::size_t i = 0; i < 256; ++i) {
            const QRgb c = i < plan.palette.size() ? plan.palette[i] : 0;
            out.push_back(static_cast<char>(qRed(c)));
            out.push_back(static_cast<char>(qGreen(c)));
            out.push_back(static_cast<char>(qBlue(c)));
        }
    }
    return out;
}

} // namespace zantiv::test
