// SPDX-License-Identifier: GPL-3.0-or-later
#include "pictures.hpp"

#include <QBuffer>
#include <QCoreApplication>
#include <QDateTime>
#include <QFont>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>

#include <gif_lib.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>
#include <numbers>

namespace zantiv::demo {

namespace {

// Text needs fonts, and fonts need a QGuiApplication; without one the pictures are drawn
// without text rather than crashing. The font machinery is shared by every server thread.
std::mutex& paint_mutex() {
    // A function-local static, so the mutex is built on first use and every drawing function
    // shares the same one.
    static std::mutex mutex;
    return mutex;
}

bool can_draw_text() {
    // qobject_cast yields null both when no application object exists and when it is only a
    // QCoreApplication, and in either case no text is drawn.
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
}

QColor stream_colour(int stream_id, int saturation, int value) {
    // The hue is spread by 47 degrees per stream: stream 3 gets hue 141, and stream 8 gets 376 %
    // 360 = 16.
    return QColor::fromHsv((stream_id * 47) % 360, saturation, value);
}

// 6 x 6 x 6 colour cube plus 40 greys: good enough for drawn pictures, and the same palette
// for every GIF and 8-bit PCX, so nothing has to be quantised per picture.
const QList<QRgb>& fixed_palette() {
    // The cube holds 216 entries with channel steps of 51 (0 to 255), and the 40 greys run from 6
    // to 240 in steps of 6, which gives exactly the 256 entries that the GIF colour map and the
    // PCX palette loops read.
    static const QList<QRgb> palette = [] {
        QList<QRgb> colours;
        for (int r = 0; r < 6; ++r) {
            for (int g = 0; g < 6; ++g) {
                for (int b = 0; b < 6; ++b) {
                    colours.push_back(qRgb(r * 51, g * 51, b * 51));
                }
            }
        }
        for (int i = 0; i < 40; ++i) {
            const int grey = 6 + i * 6;
            colours.push_back(qRgb(grey, grey, grey));
        }
        return colours;
    }();
    return palette;
}

QImage to_fixed_palette(const QImage& image) {
    // Every indexed picture uses this one table, so the indexes it produces are valid against the
    // palette that encode_gif and encode_pcx write into their headers.
    return image.convertToFormat(QImage::Format_Indexed8, fixed_palette(),
                                 Qt::ThresholdDither | Qt::AvoidDither);
}

// Writes little-endian, low byte first; values above 0xFFFF lose their high bits.
void put_u16(std::string& out, unsigned value) {
    out.push_back(static_cast<char>(value & 0xFF));
    out.push_back(static_cast<char>((value >> 8) & 0xFF));
}

void put_u32(std::string& out, std::uint32_t value) {
    put_u16(out, value & 0xFFFF);
    put_u16(out, value >> 16);
}

// giflib calls this for each block of output and gets the std::string passed to EGifOpen back
// through UserData; returning the full length tells giflib that every byte was written.
int gif_write(GifFileType* gif, const GifByteType* data, int length) {
    static_cast<std::string*>(gif->UserData)
        ->append(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length));
    return length;
}

// Closes a GIF handle on an early return; the success path releases the handle and closes it
// itself so that it can check the result.
struct GifCloser {
    void operator()(GifFileType* gif) const {
        int error = 0;
        EGifCloseFile(gif, &error);
    }
};

struct ColorMapFree {
    void operator()(ColorMapObject* map) const { GifFreeMapObject(map); }
};

} // namespace

QImage draw_preview(const std::string& title, int stream_id, int width, int height, long view) {
    QImage image(width, height, QImage::Format_RGB32);
    const QDateTime now = QDateTime::currentDateTime();
    // The phase repeats every 4 s: 1000 ms into a cycle it is 0.25, so the ball sits a quarter of
    // the way across at y = height * (0.55 + 0.25 * sin(pi/2)) = 0.8 * height.
    const double phase = static_cast<double>(now.toMSecsSinceEpoch() % 4000) / 4000.0;

    // The lock is declared before the painter, so the painter is destroyed and painting ends while
    // the lock is still held.
    const std::lock_guard lock(paint_mutex());
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, width, height);
    sky.setColorAt(0, stream_colour(stream_id, 160, 90));
    sky.setColorAt(1, stream_colour(stream_id + 3, 200, 30));
    painter.fillRect(image.rect(), sky);

    // A ball that runs along a sine curve with the clock: the "something moving".
    const double x = phase * width;
    const double y = height * (0.55 + 0.25 * std::sin(phase * 2 * std::numbers::pi));
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 220, 80));
    painter.drawEllipse(QPointF(x, y), height / 12.0, height / 12.0);
    painter.setBrush(QColor(220, 30, 40));
    painter.drawRoundedRect(QRectF(width * 0.03, height * 0.05, width * 0.14, height * 0.1), 6, 6);

    if (can_draw_text()) {
        QFont font;
        font.setPixelSize(std::max(10, height / 14));
        font.setBold(true);
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(QRectF(width * 0.03, height * 0.05, width * 0.14, height * 0.1),
                         Qt::AlignCenter, QStringLiteral("LIVE"));
        font.setPixelSize(std::max(10, height / 12));
        painter.setFont(font);
        painter.drawText(QRectF(width * 0.05, height * 0.2, width * 0.9, height * 0.2),
                         Qt::AlignLeft | Qt::TextWordWrap, QString::fromStdString(title));
        font.setBold(false);
        font.setPixelSize(std::max(9, height / 18));
        painter.setFont(font);
        painter.drawText(
            QRectF(width * 0.05, height * 0.85, width * 0.9, height * 0.1), Qt::AlignLeft,
            now.toString(QStringLiteral("HH:mm:ss.zzz")) + QStringLiteral("  #%1").arg(view));
    } else {
        // Still make every view differ: a bar whose length follows the view number.
        painter.setBrush(Qt::white);
        // With width 320, view 1000 gives a bar 1000 % 320 = 40 px long.
        painter.drawRect(QRectF(0, height - 6, static_cast<double>(view % width), 6));
    }
    return image;
}

std::vector<QImage> draw_animation(const std::string& label, int stream_id, int width, int height,
                                   int frame_count) {
    std::vector<QImage> frames;
    // One lock covers every frame, so concurrent requests cannot interleave font use between
    // frames.
    const std::lock_guard lock(paint_mutex());
    const bool text = can_draw_text();
    for (int f = 0; f < frame_count; ++f) {
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(stream_colour(stream_id, 120, 70));
        QPainter painter(&image);
        painter.setPen(Qt::NoPen);
        // A bar sweeping across, and a dot that blinks every other frame.
        painter.setBrush(QColor(255, 255, 255));
        const int bar = width / 5;
        // The bar starts just off the left edge: with width 100 (bar 20) and 6 frames, frame 0
        // puts it at x = -20 and frame 5 at 5 * 120 / 6 - 20 = 80. A frame_count of 0 never enters
        // the loop, so nothing divides by zero.
        painter.drawRect((f * (width + bar)) / frame_count - bar, height / 3, bar, height / 3);
        painter.setBrush(f % 2 == 0 ? QColor(255, 0, 0) : QColor(102, 0, 0));
        painter.drawEllipse(QPoint(width - height / 8, height / 8), height / 14, height / 14);
        if (text) {
            QFont font;
            font.setPixelSize(std::max(9, height / 8));
            painter.setFont(font);
            painter.setPen(Qt::white);
            painter.drawText(QRect(4, 2, width - 8, height / 4), Qt::AlignLeft | Qt::AlignVCenter,
                             QString::fromStdString(label));
        }
        // Painting has to end before the image is moved into the vector, because the painter still
        // refers to it.
        painter.end();
        frames.push_back(std::move(image));
    }
    return frames;
}

QImage draw_avatar(int stream_id, int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    const std::lock_guard lock(paint_mutex());
    image.fill(stream_colour(stream_id + 11, 90, 230));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(stream_colour(stream_id, 200, 160));
    // The face is three fifths of the shorter side: 100 x 80 gives 48, centred horizontally and
    // placed 8 px from the top, with eyes 8 px either side of the centre at y = 8 + 19 = 27.
    const int face = std::min(width, height) * 3 / 5;
    painter.drawEllipse(QRect((width - face) / 2, height / 10, face, face));
    painter.setBrush(Qt::white);
    painter.drawEllipse(QPoint(width / 2 - face / 6, height / 10 + face * 2 / 5), face / 12,
                        face / 12);
    painter.drawEllipse(QPoint(width / 2 + face / 6, height / 10 + face * 2 / 5), face / 12,
                        face / 12);
    if (can_draw_text()) {
        QFont font;
        font.setPixelSize(std::max(9, height / 7));
        painter.setFont(font);
        painter.setPen(Qt::black);
        painter.drawText(QRect(0, height * 3 / 4, width, height / 4), Qt::AlignCenter,
                         QStringLiteral("主播 %1").arg(stream_id));
    }
    return image;
}

std::string encode_with_qt(const QImage& image, const char* format, int quality) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // A failed save (for example an unsupported format name) yields an empty string instead of
    // partial bytes.
    if (!image.save(&buffer, format, quality)) {
        return {};
    }
    return bytes.toStdString();
}

std::string encode_gif(const std::vector<QImage>& frames, int delay_centiseconds) {
    if (frames.empty()) {
        return {};
    }
    // The first frame sets the screen size, and every later frame is scaled to it before it is
    // written.
    const int width = frames.front().width();
    const int height = frames.front().height();
    std::string out;
    int error = 0;
    std::unique_ptr<GifFileType, GifCloser> gif(EGifOpen(&out, gif_write, &error));
    if (!gif) {
        return {};
    }
    // This asks for the 89a header, which the graphics control and application extensions written
    // below need.
    EGifSetGifVersion(gif.get(), true);

    const std::unique_ptr<ColorMapObject, ColorMapFree> map(GifMakeMapObject(256, nullptr));
    if (!map) {
        return {};
    }
    const QList<QRgb>& palette = fixed_palette();
    for (int i = 0; i < 256; ++i) {
        map->Colors[i] = GifColorType{static_cast<GifByteType>(qRed(palette[i])),
                                      static_cast<GifByteType>(qGreen(palette[i])),
                                      static_cast<GifByteType>(qBlue(palette[i]))};
    }
    // giflib copies the colour map.
    if (EGifPutScreenDesc(gif.get(), width, height, 8, 0, map.get()) != GIF_OK) {
        return {};
    }
    // The looping application extension is written only for animations, and it must come before
    // the first frame.
    if (frames.size() > 1) {
        static const GifByteType netscape[] = {'N', 'E', 'T', 'S', 'C', 'A',
                                               'P', 'E', '2', '.', '0'};
        static const GifByteType loop_forever[] = {1, 0, 0};
        if (EGifPutExtensionLeader(gif.get(), APPLICATION_EXT_FUNC_CODE) != GIF_OK ||
            EGifPutExtensionBlock(gif.get(), sizeof netscape, netscape) != GIF_OK ||
            EGifPutExtensionBlock(gif.get(), sizeof loop_forever, loop_forever) != GIF_OK ||
            EGifPutExtensionTrailer(gif.get()) != GIF_OK) {
            return {};
        }
    }
    for (const QImage& frame : frames) {
        const QImage indexed = to_fixed_palette(frame.scaled(width, height));
        // Each frame gets its own control block carrying the delay, with no disposal and no
        // transparent colour.
        GraphicsControlBlock control{};
        control.DisposalMode = DISPOSE_DO_NOT;
        control.UserInputFlag = false;
        control.DelayTime = delay_centiseconds;
        control.TransparentColor = NO_TRANSPARENT_COLOR;
        GifByteType extension[4];
        const auto extension_size = EGifGCBToExtension(&control, extension);
        if (EGifPutExtension(gif.get(), GRAPHICS_EXT_FUNC_CODE, static_cast<int>(extension_size),
                             extension) != GIF_OK ||
            EGifPutImageDesc(gif.get(), 0, 0, width, height, false, nullptr) != GIF_OK) {
            return {};
        }
        // Lines are written one at a time because Qt pads each scan line to a 4-byte boundary, so
        // the indexed pixels are not contiguous across rows.
        for (int y = 0; y < height; ++y) {
            // giflib's line writer takes a non-const pointer but only reads it.
            auto* row = const_cast<GifByteType*>(indexed.constScanLine(y));
            if (EGifPutLine(gif.get(), row, width) != GIF_OK) {
                return {};
            }
        }
    }
    // The handle is released first so that GifCloser does not close it a second time.
    if (EGifCloseFile(gif.release(), &error) != GIF_OK) {
        return {};
    }
    return out;
}

std::string encode_icon(const QImage& source, IconKind kind, int hotspot_x, int hotspot_y) {
    const QImage image = source.convertToFormat(QImage::Format_ARGB32);
    const int width = image.width();
    const int height = image.height();
    // 256 is the largest size the directory entry can hold, and it is written as 0 there.
    if (width < 1 || height < 1 || width > 256 || height > 256) {
        return {};
    }
    // Each mask row holds one bit per pixel, padded to 32 bits: width 32 gives 4 bytes and width
    // 33 gives 8. A 32 x 32 icon therefore needs 40 + 4096 + 128 = 4264 bytes after the directory.
    const int mask_stride = ((width + 31) / 32) * 4;
    const auto pixel_bytes = static_cast<std::uint32_t>(width * height * 4);
    const auto mask_bytes = static_cast<std::uint32_t>(mask_stride * height);
    const std::uint32_t bitmap_bytes = 40 + pixel_bytes + mask_bytes;

    std::string out;
    put_u16(out, 0);
    // The type field is the numeric value of kind itself.
    put_u16(out, static_cast<unsigned>(kind));
    put_u16(out, 1);
    out.push_back(static_cast<char>(width == 256 ? 0 : width));
    out.push_back(static_cast<char>(height == 256 ? 0 : height));
    out.push_back(0); // colour count: not a palette picture
    out.push_back(0);
    if (kind == IconKind::cur) {
        // A cursor stores its hotspot where an icon stores planes and bit depth; each value is cut
        // to 16 bits.
        put_u16(out, static_cast<unsigned>(hotspot_x));
        put_u16(out, static_cast<unsigned>(hotspot_y));
    } else {
        put_u16(out, 1);  // planes
        put_u16(out, 32); // bits per pixel
    }
    put_u32(out, bitmap_bytes);
    // The offset is 22: the 6-byte header plus the one 16-byte entry.
    put_u32(out, 22); // the one entry's data follows the directory

    // BITMAPINFOHEADER; the height counts the colour rows and the mask rows together.
    put_u32(out, 40);
    put_u32(out, static_cast<std::uint32_t>(width));
    // The height is doubled, as in a bitmap that stacks the colour rows and the mask rows.
    put_u32(out, static_cast<std::uint32_t>(height * 2));
    put_u16(out, 1);
    put_u16(out, 32);
    put_u32(out, 0);
    put_u32(out, pixel_bytes + mask_bytes);
    put_u32(out, 0);
    put_u32(out, 0);
    put_u32(out, 0);
    put_u32(out, 0);
    // Rows go from the bottom up, each pixel as blue, green, red, alpha.
    for (int y = height - 1; y >= 0; --y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < width; ++x) {
            out.push_back(static_cast<char>(qBlue(row[x])));
            out.push_back(static_cast<char>(qGreen(row[x])));
            out.push_back(static_cast<char>(qRed(row[x])));
            out.push_back(static_cast<char>(qAlpha(row[x])));
        }
    }
    out.append(mask_bytes, '\0'); // all opaque; the alpha channel decides
    return out;
}

namespace {

// PCX run-length encoding of one plane line: a byte with both top bits set would read as a
// run count, so such bytes always go out as a run of one.
void pcx_encode_line(std::string& out, const std::vector<unsigned char>& line) {
    std::size_t i = 0;
    while (i < line.size()) {
        const unsigned char value = line[i];
        std::size_t run = 1;
        // A run is capped at 63 because the count lives in the low six bits of the marker byte,
        // and runs never cross the end of the line.
        while (i + run < line.size() && run < 63 && line[i + run] == value) {
            ++run;
        }
        // For example {5, 5, 5, 0xC1} becomes 0xC3 5 for the run of three, then 0xC1 0xC1 for the
        // lone byte whose top bits are set.
        if (run > 1 || (value & 0xC0) == 0xC0) {
            out.push_back(static_cast<char>(0xC0 | run));
        }
        out.push_back(static_cast<char>(value));
        i += run;
    }
}

} // namespace

std::string encode_pcx(const QImage& source, PcxDepth depth) {
    const int width = source.width();
    const int height = source.height();
    // Both sizes are stored minus one in 16-bit fields, which fixes the upper bound.
    if (width < 1 || height < 1 || width > 65535 || height > 65535) {
        return {};
    }
    const int planes = depth == PcxDepth::rgb24 ? 3 : 1;
    // The padding byte of an odd width is set to 0 when line is created and is never overwritten,
    // since only the first width entries are filled.
    const int bytes_per_line = width + (width % 2); // must be even

    std::string out;
    out.push_back(0x0A); // manufacturer
    out.push_back(5);    // version 3.0 with palette
    out.push_back(1);    // run-length encoded
    out.push_back(8);    // bits per pixel per plane
    put_u16(out, 0);
    put_u16(out, 0);
    put_u16(out, static_cast<unsigned>(width - 1));
    put_u16(out, static_cast<unsigned>(height - 1));
    put_u16(out, 72);
    put_u16(out, 72);
    out.append(48, '\0'); // the 16-colour palette, unused at 8 bits
    out.push_back(0);
    out.push_back(static_cast<char>(planes));
    put_u16(out, static_cast<unsigned>(bytes_per_line));
    put_u16(out, 1); // colour palette
    put_u16(out, 0);
    put_u16(out, 0);
    // The fields above add up to 74 bytes, and these 54 zero bytes bring the header to the 128
    // bytes that the pixel data follows.
    out.append(54, '\0');

    std::vector<unsigned char> line(static_cast<std::size_t>(bytes_per_line), 0);
    if (depth == PcxDepth::rgb24) {
        const QImage image = source.convertToFormat(QImage::Format_RGB32);
        for (int y = 0; y < height; ++y) {
            const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            // Each scan line goes out as three plane lines, red, then green, then blue, each
            // encoded separately.
            for (int plane = 0; plane < 3; ++plane) {
                for (int x = 0; x < width; ++x) {
                    const QRgb pixel = row[x];
                    line[static_cast<std::size_t>(x)] =
                        static_cast<unsigned char>(plane == 0   ? qRed(pixel)
                                                   : plane == 1 ? qGreen(pixel)
                                                                : qBlue(pixel));
                }
                pcx_encode_line(out, line);
            }
        }
        return out;
    }

    // At 8 bits the indexes come from the fixed palette, and that same table is appended as 768
    // bytes after the marker.
    const QImage indexed = to_fixed_palette(source);
    for (int y = 0; y < height; ++y) {
        const uchar* row = indexed.constScanLine(y);
        std::copy(row, row + width, line.begin());
        pcx_encode_line(out, line);
    }
    out.push_back(0x0C); // the 256-colour palette follows
    const QList<QRgb>& palette = fixed_palette();
    for (int i = 0; i < 256; ++i) {
        out.push_back(static_cast<char>(qRed(palette[i])));
        out.push_back(static_cast<char>(qGreen(palette[i])));
        out.push_back(static_cast<char>(qBlue(palette[i])));
    }
    return out;
}

std::string jpeg_bomb() {
    QImage small(16, 16, QImage::Format_RGB32);
    small.fill(Qt::darkGreen);
    std::string jpeg = encode_with_qt(small, "JPEG", 80);
    // Walk the marker segments to the frame header and rewrite its height and width.
    std::size_t at = 2;
    // The walk starts after the 2-byte start marker and assumes each segment begins with 0xFF. The
    // at + 9 bound keeps both size fields within the data, and an empty encode or the lack of a
    // frame header returns an empty string.
    while (at + 9 < jpeg.size() && static_cast<unsigned char>(jpeg[at]) == 0xFF) {
        const auto marker = static_cast<unsigned char>(jpeg[at + 1]);
        const std::size_t length = (static_cast<unsigned char>(jpeg[at + 2]) << 8) |
                                   static_cast<unsigned char>(jpeg[at + 3]);
        // These markers are the baseline, extended and progressive frame headers; after the 2-byte
        // length and the 1-byte precision come the height at +5 and the width at +7, both set to
        // 60000.
        if (marker >= 0xC0 && marker <= 0xC2) {
            for (std::size_t field : {at + 5, at + 7}) {
                jpeg[field] = static_cast<char>(60000 >> 8);
                jpeg[field + 1] = static_cast<char>(60000 & 0xFF);
            }
            return jpeg;
        }
        at += 2 + length;
    }
    return {};
}

std::string gif_bomb() {
    std::string gif = "GIF89a";
    // The logical screen and the image descriptor both claim 60000 x 60000 pixels, while the data
    // block carries only a few pixels.
    put_u16(gif, 60000);
    put_u16(gif, 60000);
    gif.push_back(static_cast<char>(0x80)); // a global table of two colours
    gif.push_back(0);
    gif.push_back(0);
    gif.append("\x00\x00\x00\xff\xff\xff", 6);
    // Image descriptor: left 0, top 0, the full claimed size, and no local colour table.
    gif.push_back(0x2C);
    put_u16(gif, 0);
    put_u16(gif, 0);
    put_u16(gif, 60000);
    put_u16(gif, 60000);
    gif.push_back(0);
    gif.push_back(2);                  // LZW minimum code size
    gif.append("\x02\x4c\x01\x00", 4); // a few pixels of data, then the block end
    // The trailer closes the file just after the short data block.
    gif.push_back(0x3B);
    return gif;
}

} // namespace zantiv::demo
