// SPDX-License-Identifier: GPL-3.0-or-later
// Pictures: which bytes are shown, how they decode, how the picture box draws and animates
// them, and the loading animation that ships with the program.

#include "app/picture_box.hpp"
#include "app/workers.hpp"
#include "assets/assets.hpp"
#include "pictures/picture.hpp"
#include "tests/support/picture_fixtures.hpp"
#include "tests/support/wait.hpp"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QLoggingCategory>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <gif_lib.h>
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace std::string_literals;

namespace zantiv {
namespace {

using test::gif_bytes;
using test::GifFrame;
using test::GifPlan;
using test::pcx_bytes;
using test::PcxPlan;
using test::qt_encoded;

constexpr QRgb red = 0xFFFF0000;
constexpr QRgb green = 0xFF00FF00;
constexpr QRgb blue = 0xFF0000FF;
constexpr QRgb white = 0xFFFFFFFF;
constexpr QRgb black = 0xFF000000;

// A picture in four quadrants; the odd width makes PCX lines need padding.
QImage quadrants(int w, int h, std::array<QRgb, 4> colours) {
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const int q = (y >= h / 2 ? 2 : 0) + (x >= w / 2 ? 1 : 0);
            image.setPixel(x, y, colours[static_cast<std::size_t>(q)]);
        }
    }
    return image;
}

std::vector<std::uint8_t> quadrant_indices(int w, int h) {
    std::vector<std::uint8_t> indices;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            indices.push_back(
                static_cast<std::uint8_t>((y >= h / 2 ? 2 : 0) + (x >= w / 2 ? 1 : 0)));
        }
    }
    return indices;
}

constexpr std::array<QRgb, 4> rgbw{red, green, blue, white};
constexpr int fixture_w = 17;
constexpr int fixture_h = 12;

std::string ico_as_cur(std::string ico) {
    ico[2] = 2; // resource type 2: cursor; the entry's planes/bit count become the hotspot
    return ico;
}

std::vector<QRgb> padded_palette(std::vector<QRgb> colours, std::size_t size) {
    colours.resize(size, black);
    return colours;
}

// Spread over all four bit planes: red is index 13 (planes 0, 2 and 3).
std::vector<QRgb> ega_palette() {
    std::vector<QRgb> palette(16, black);
    palette[1] = white;
    palette[6] = blue;
    palette[10] = green;
    palette[13] = red;
    return palette;
}

struct FormatCase {
    const char* name;
    std::function<std::string()> make;
    PictureFormat format;
    std::array<QRgb, 4> expected;
    int tolerance; // per channel; lossy JPEG needs some
};

std::vector<FormatCase> format_cases() {
    const QImage picture = quadrants(fixture_w, fixture_h, rgbw);
    const auto gif = [](bool gif89) {
        GifPlan plan{fixture_w, fixture_h, {red, green, blue, white}, {}, gif89, {}, {}};
        plan.frames.push_back(GifFrame{quadrant_indices(fixture_w, fixture_h), 0});
        return gif_bytes(plan);
    };
    const QImage mono = quadrants(fixture_w, fixture_h, {white, black, black, white});
    return {
        {"jpeg", [=] { return qt_encoded(picture, "JPG", 95); }, PictureFormat::jpeg, rgbw, 40},
        {"gif87a", [=] { return gif(false); }, PictureFormat::gif, rgbw, 0},
        {"gif89a", [=] { return gif(true); }, PictureFormat::gif, rgbw, 0},
        {"bmp", [=] { return qt_encoded(picture, "BMP"); }, PictureFormat::bmp, rgbw, 0},
        {"ico", [=] { return qt_encoded(picture, "ICO"); }, PictureFormat::ico, rgbw, 0},
        {"cur", [=] { return ico_as_cur(qt_encoded(picture, "ICO")); }, PictureFormat::cur, rgbw,
         0},
        {"pcx_1bit",
         [=] {
             return pcx_bytes(mono, PcxPlan{1, 1, {black, white}});
         },
         PictureFormat::pcx,
         {white, black, black, white},
         0},
        {"pcx_2bit",
         [=] {
             return pcx_bytes(picture, PcxPlan{2, 1, {red, green, blue, white}});
         },
         PictureFormat::pcx, rgbw, 0},
        {"pcx_4bit_packed",
         [=] {
             return pcx_bytes(picture,
                              PcxPlan{4, 1, padded_palette({black, red, green, blue, white}, 16)});
         },
         PictureFormat::pcx, rgbw, 0},
        {"pcx_4bit_ega_planes",
         [=] {
             return pcx_bytes(picture, PcxPlan{1, 4, ega_palette()});
         },
         PictureFormat::pcx, rgbw, 0},
        {"pcx_8bit_vga_palette",
         [=] {
             return pcx_bytes(
                 picture,
                 PcxPlan{8, 1,
                         padded_palette({0xFF102030, 0xFFC0C0C0, red, green, blue, white}, 256)});
         },
         PictureFormat::pcx, rgbw, 0},
        {"pcx_24bit",
         [=] {
             return pcx_bytes(picture, PcxPlan{8, 3, {}});
         },
         PictureFormat::pcx, rgbw, 0},
    };
}

bool near(QRgb a, QRgb b, int tolerance) {
    return std::abs(qRed(a) - qRed(b)) <= tolerance &&
           std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
           std::abs(qBlue(a) - qBlue(b)) <= tolerance && qAlpha(a) == qAlpha(b);
}

TEST(PictureFormats, EachShownFormatDecodesToItsPixels) {
    for (const FormatCase& c : format_cases()) {
        SCOPED_TRACE(c.name);
        const std::string bytes = c.make();
        EXPECT_EQ(sniff_picture_format(bytes), c.format);
        const Picture picture = decode_picture(bytes);
        ASSERT_EQ(picture.frames.size(), 1U);
        ASSERT_EQ(picture.delays_ms.size(), 1U);
        const QImage& frame = picture.frames[0];
        ASSERT_EQ(frame.size(), QSize(fixture_w, fixture_h));
        // As a 24-bit screen holds its pixels, or premultiplied where the format has alpha.
        EXPECT_EQ(frame.format(), paint_format(frame));
        EXPECT_TRUE(frame.format() == QImage::Format_RGB32 ||
                    frame.format() == QImage::Format_ARGB32_Premultiplied);
        // Sample well inside each quadrant, then also every pixel of a lossless picture.
        const std::array<QPoint, 4> centres{
            QPoint(fixture_w / 4, fixture_h / 4), QPoint(3 * fixture_w / 4, fixture_h / 4),
            QPoint(fixture_w / 4, 3 * fixture_h / 4), QPoint(3 * fixture_w / 4, 3 * fixture_h / 4)};
        for (std::size_t q = 0; q < 4; ++q) {
            const QRgb got = frame.pixel(centres[q]);
            EXPECT_TRUE(near(got, c.expected[q], c.tolerance))
                << "quadrant " << q << " got " << std::hex << got << " want " << c.expected[q];
        }
        if (c.tolerance == 0) {
            const QImage want =
                quadrants(fixture_w, fixture_h, c.expected).convertToFormat(frame.format());
            EXPECT_EQ(frame, want);
        }
    }
}

TEST(PictureFormats, OtherBytesAreRefused) {
    const QImage picture = quadrants(fixture_w, fixture_h, rgbw);
    std::string jpeg_then_garbage = "\xFF\xD8\xFF\xE0"s + std::string(200, '\x5A');
    std::string garbage;
    for (int i = 0; i < 4096; ++i) {
        garbage.push_back(static_cast<char>((i * 7919 + 13) % 251));
    }
    const struct {
        const char* name;
        std::string bytes;
        PictureFormat sniffed;
    } cases[] = {
        {"empty", "", PictureFormat::none},
        {"png", qt_encoded(picture, "PNG"), PictureFormat::none},
        {"html", "<!DOCTYPE html><html><body>404 Not Found</body></html>", PictureFormat::none},
        {"five bytes of a gif", "GIF89", PictureFormat::none},
        {"five bytes of a jpeg", "\xFF\xD8\xFF\xE0\x00"s, PictureFormat::none},
        {"garbage", garbage, PictureFormat::none},
        {"pcx with a version that never existed", "\x0A\x01\x01\x08\x00\x00\x00\x00"s,
         PictureFormat::none},
        {"pcx without run-length encoding", "\x0A\x05\x00\x08\x00\x00\x00\x00"s,
         PictureFormat::none},
        {"jpeg header then garbage", jpeg_then_garbage, PictureFormat::jpeg},
        {"gif header then garbage", "GIF89a"s + garbage, PictureFormat::gif},
        {"bmp header then garbage", "BM"s + garbage, PictureFormat::bmp},
        {"pcx header only", "\x0A\x05\x01\x08"s + std::string(60, '\0'), PictureFormat::pcx},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(sniff_picture_format(c.bytes), c.sniffed);
        EXPECT_TRUE(decode_picture(c.bytes).empty());
    }
}

// Peak resident memory of this process so far, in KiB.
long peak_rss_kib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

std::string with_u16(std::string bytes, std::size_t at, int value, bool big_endian) {
    bytes[at + (big_endian ? 1 : 0)] = static_cast<char>(value & 0xFF);
    bytes[at + (big_endian ? 0 : 1)] = static_cast<char>(value >> 8);
    return bytes;
}

// Small real pictures whose headers were changed to claim far more pixels than allowed.
TEST(PictureFormats, DecompressionBombIsRefusedFromItsHeader) {
    const QImage picture = quadrants(16, 16, rgbw);
    std::string jpeg = qt_encoded(picture, "JPG", 90);
    const std::size_t sof = jpeg.find("\xFF\xC0"s);
    ASSERT_NE(sof, std::string::npos);
    jpeg = with_u16(with_u16(jpeg, sof + 5, 60000, true), sof + 7, 60000, true);

    GifPlan plan{16, 16, {red, green, blue, white}, {}, true, {}, {}};
    plan.frames.push_back(GifFrame{quadrant_indices(16, 16), 0});
    const std::string gif = gif_bytes(plan);
    // Qt clips frames to the logical screen but allocates the whole screen for the canvas.
    const std::string gif_screen = with_u16(with_u16(gif, 6, 60000, false), 8, 60000, false);

    std::string bmp = qt_encoded(picture, "BMP");
    bmp = with_u16(with_u16(bmp, 18, 10000, false), 22, 8000, false);

    std::string pcx = pcx_bytes(picture, PcxPlan{8, 3, {}});
    pcx = with_u16(with_u16(pcx, 8, 59999, false), 10, 59999, false);

    const struct {
        const char* name;
        std::string bytes;
        const char* qt_format; // to prove that Qt sees the declared size too
        QSize declared;
    } cases[] = {
        {"jpeg", jpeg, "jpeg", QSize(60000, 60000)},
        {"gif screen", gif_screen, nullptr, {}},
        {"bmp", bmp, "bmp", QSize(10000, 8000)},
        {"pcx", pcx, nullptr, {}},
    };

    const long before = peak_rss_kib();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.qt_format) {
            QByteArray data = QByteArray::fromStdString(c.bytes);
            QBuffer buffer(&data);
            QImageReader reader(&buffer, c.qt_format);
            EXPECT_EQ(reader.size(), c.declared);
        }
        EXPECT_TRUE(decode_picture(c.bytes).empty());
    }
    // One such picture would take gigabytes; refusing it must not come near that.
    EXPECT_LT(peak_rss_kib() - before, 64 * 1024);
}

TEST(PictureFormats, DecodesOnAWorkerThreadLikeOnTheGuiThread) {
    const std::string jpeg = qt_encoded(quadrants(64, 48, rgbw), "JPG", 90);
    GifPlan plan{fixture_w, fixture_h, {red, green, blue, white}, {}, true, {}, {}};
    plan.frames = {GifFrame{quadrant_indices(fixture_w, fixture_h), 3},
                   GifFrame{std::vector<std::uint8_t>(fixture_w * fixture_h, 3), 0}};
    const std::string gif = gif_bytes(plan);

    Picture jpeg_off_gui;
    Picture gif_off_gui;
    std::thread worker([&] {
        jpeg_off_gui = decode_picture(jpeg);
        gif_off_gui = decode_picture(gif);
    });
    worker.join();

    const Picture jpeg_on_gui = decode_picture(jpeg);
    const Picture gif_on_gui = decode_picture(gif);
    ASSERT_EQ(jpeg_off_gui.frames.size(), 1U);
    EXPECT_EQ(jpeg_off_gui.frames, jpeg_on_gui.frames);
    ASSERT_EQ(gif_off_gui.frames.size(), 2U);
    EXPECT_EQ(gif_off_gui.frames, gif_on_gui.frames);
    EXPECT_EQ(gif_off_gui.delays_ms, (std::vector<int>{30, 0}));
}

// ---- PCX decoder ------------------------------------------------------------------------

std::string pcx_header(int bpp, int planes, int x_max, int y_max, int bytes_per_line) {
    std::string h(128, '\0');
    h[0] = 0x0A;
    h[1] = 5;
    h[2] = 1;
    h[3] = static_cast<char>(bpp);
    h = with_u16(h, 8, x_max, false);
    h = with_u16(h, 10, y_max, false);
    h[65] = static_cast<char>(planes);
    return with_u16(h, 66, bytes_per_line, false);
}

TEST(PcxDecoder, HostileHeadersGiveNoImage) {
    const std::string data(4096, '\x11');
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"shorter than a header", pcx_header(8, 3, 3, 3, 4).substr(0, 127)},
        {"zero bytes per line", pcx_header(8, 3, 3, 3, 0) + data},
        {"lines narrower than the width", pcx_header(8, 1, 99, 3, 50) + data},
        {"1 bit lines narrower than the width", pcx_header(1, 1, 16, 3, 2) + data},
        {"end before start", with_u16(pcx_header(8, 1, 3, 3, 4), 4, 9, false) + data},
        {"more pixels than allowed", pcx_header(8, 3, 65535, 65535, 65535) + data},
        {"just over the pixel cap", pcx_header(8, 1, 9999, 4000, 10000) + data},
        {"8 bits in 2 planes", pcx_header(8, 2, 3, 3, 4) + data},
        {"3 bits", pcx_header(3, 1, 3, 3, 4) + data},
        {"1 bit in 5 planes", pcx_header(1, 5, 3, 3, 4) + data},
        {"no planes", pcx_header(8, 0, 3, 3, 4) + data},
        {"not run-length encoded",
         [&] {
             std::string b = pcx_header(8, 3, 3, 3, 4) + data;
             b[2] = 0;
             return b;
         }()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(decode_pcx(c.bytes).isNull());
    }
}

TEST(PcxDecoder, RunsMayCrossLinesAndTruncationKeepsTheLinesSoFar) {
    // 24 bits, 2 x 3 pixels, 2 bytes per plane line: 6 bytes per line. One run of 18 bytes
    // covers all three lines at once, as some writers produce.
    const std::string header = pcx_header(8, 3, 1, 2, 2);
    const QImage whole = decode_pcx(header + "\xD2\x80"s);
    ASSERT_FALSE(whole.isNull());
    ASSERT_EQ(whole.size(), QSize(2, 3));
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 2; ++x) {
            EXPECT_EQ(whole.pixel(x, y), qRgb(0x80, 0x80, 0x80)) << x << "," << y;
        }
    }
    // Only the first line's 6 bytes: the other lines stay black.
    const QImage cut = decode_pcx(header + "\xC6\x40"s);
    ASSERT_FALSE(cut.isNull());
    EXPECT_EQ(cut.pixel(1, 0), qRgb(0x40, 0x40, 0x40));
    EXPECT_EQ(cut.pixel(1, 1), qRgb(0, 0, 0));
    EXPECT_EQ(cut.pixel(0, 2), qRgb(0, 0, 0));
}

TEST(PcxDecoder, PaletteTrailerIsNotReadAsPixels) {
    // 8 bit, 4 x 1 pixels whose encoded data ends early: the run-length reader must stop at
    // the 0x0C palette marker instead of decoding the palette bytes as pixels.
    std::string bytes = pcx_header(8, 1, 3, 0, 4) + "\x01\x02"s;
    bytes.push_back(0x0C);
    for (int i = 0; i < 256; ++i) {
        bytes += std::string{static_cast<char>(i), static_cast<char>(255 - i), 0x33};
    }
    const QImage image = decode_pcx(bytes);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.pixel(0, 0), qRgb(1, 254, 0x33));
    EXPECT_EQ(image.pixel(1, 0), qRgb(2, 253, 0x33));
    // Never decoded, so index 0; the marker read as a pixel would show index 12.
    EXPECT_EQ(image.pixel(2, 0), qRgb(0, 255, 0x33));
    EXPECT_EQ(image.pixel(3, 0), qRgb(0, 255, 0x33));
}

// ---- GIF delays --------------------------------------------------------------------------

// Hand-made GIF blocks; the LZW data is never decoded by read_gif_delays, only skipped.
std::string gif_head(bool global_table) {
    std::string s = "GIF89a"s + "\x02\x00\x02\x00"s;
    s += global_table ? "\x80\x00\x00"s + std::string(6, '\x7F') : "\x00\x00\x00"s;
    return s;
}
std::string gce(int delay_cs) {
    return "\x21\xF9\x04\x00"s + static_cast<char>(delay_cs & 0xFF) +
           static_cast<char>(delay_cs >> 8) + "\x00\x00"s;
}
std::string image(bool local_table = false) {
    std::string s = "\x2C\x00\x00\x00\x00\x02\x00\x02\x00"s;
    s += local_table ? "\x81"s + std::string(12, '\x21') : "\x00"s;
    // Code size, then sub-blocks whose bytes look like block introducers on purpose.
    return s + "\x02\x03\x2C\x21\x3B\x02\x21\xF9\x00"s;
}
const std::string comment = "\x21\xFE\x05hello\x03 :)\x00"s;
const std::string netscape = "\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00"s;
const std::string trailer = "\x3B";

TEST(GifDelays, ReadsEachImagesOwnControlBlock) {
    const std::string full = gif_head(true) + netscape + gce(0) + image() + comment + gce(7) +
                             image(true) + image() + gce(65535) + image() + trailer;
    const struct {
        const char* name;
        std::string bytes;
        std::vector<int> expected;
    } cases[] = {
        {"delays in hundredths become milliseconds; no control block gives 0",
         full,
         {0, 70, 0, 655350}},
        {"without a global colour table", gif_head(false) + gce(2) + image() + trailer, {20}},
        {"the last control block before an image counts",
         gif_head(false) + gce(9) + gce(4) + image() + trailer,
         {40}},
        {"a control block after the last image is no frame",
         gif_head(false) + image() + gce(5) + trailer,
         {0}},
        {"gif87a", "GIF87a"s + gif_head(false).substr(6) + image() + image() + trailer, {0, 0}},
        {"cut inside the image data",
         (gif_head(true) + gce(3) + image() + gce(8) + image())
             .substr(0, gif_head(true).size() + 8 + 19 + 8 + 12),
         {30, 80}},
        {"cut inside a control block",
         gif_head(false) + gce(3) + image() + gce(8).substr(0, 5),
         {30}},
        {"no trailer", gif_head(false) + gce(1) + image(), {10}},
        {"stops at bytes that are no block", gif_head(false) + image() + "\x99"s + image(), {0}},
        {"not a gif", "GIF90a"s + full.substr(6), {}},
        {"header only", gif_head(true).substr(0, 12), {}},
        {"global table longer than the file", "GIF89a\x02\x00\x02\x00\x87\x00\x00"s + image(), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(read_gif_delays(c.bytes), c.expected);
    }
}

TEST(GifDelays, SurviveEveryTruncationOfARealGif) {
    GifPlan plan{fixture_w, fixture_h, {red, green, blue, white}, {}, true, 0, 3};
    for (int d : {0, 5, 12}) {
        plan.frames.push_back(GifFrame{quadrant_indices(fixture_w, fixture_h), d});
    }
    const std::string gif = gif_bytes(plan);
    EXPECT_EQ(read_gif_delays(gif), (std::vector<int>{0, 50, 120}));
    for (std::size_t n = 0; n < gif.size(); ++n) {
        const std::vector<int> delays = read_gif_delays(std::string_view(gif).substr(0, n));
        EXPECT_LE(delays.size(), 3U) << n;
    }
}

// ---- picture box -------------------------------------------------------------------------

struct PictureBoxTest : ::testing::Test {
    PictureBox box;
    PictureBoxTest() {
        box.resize(40, 30);
        box.set_background(QColor(0, 0, 255));
        box.show(); // animations play only while the box is visible
    }
    QImage shot() { return box.grab().toImage().convertToFormat(QImage::Format_RGB32); }
    Picture still(const QImage& image) { return decode_picture(qt_encoded(image, "BMP")); }
};

TEST_F(PictureBoxTest, EmptyBoxShowsOnlyItsBackground) {
    box.set_picture(still(quadrants(10, 10, rgbw)));
    box.set_picture(Picture{});
    EXPECT_FALSE(box.has_picture());
    EXPECT_EQ(box.frame_interval_ms(), 0);
    const QImage image = shot();
    for (const QPoint p : {QPoint(0, 0), QPoint(5, 5), QPoint(39, 29)}) {
        EXPECT_EQ(image.pixel(p), qRgb(0, 0, 255));
    }
}

TEST_F(PictureBoxTest, StretchFillsTheWholeBoxWithoutKeepingProportions) {
    box.set_display_mode(DisplayMode::stretch);
    box.set_picture(still(quadrants(10, 10, rgbw)));
    const QImage image = shot();
    EXPECT_EQ(image.pixel(2, 2), red);
    EXPECT_EQ(image.pixel(37, 2), green);
    EXPECT_EQ(image.pixel(2, 27), blue);
    EXPECT_EQ(image.pixel(37, 27), white);
    // A 10 x 10 picture in a 40 x 30 box: the quadrants follow the box, not the square.
    EXPECT_EQ(image.pixel(14, 10), red);
    EXPECT_EQ(image.pixel(25, 19), white);

    // After a resize the picture follows the new size.
    box.resize(60, 20);
    const QImage resized = shot();
    EXPECT_EQ(resized.pixel(57, 2), green);
    EXPECT_EQ(resized.pixel(2, 17), blue);
    EXPECT_EQ(resized.pixel(57, 17), white);
}

TEST_F(PictureBoxTest, PictureFittedOnAWorkerPaintsLikeOneTheBoxScalesItself) {
    box.set_display_mode(DisplayMode::stretch);
    Picture fitted = still(quadrants(10, 10, rgbw));
    fit_picture(fitted, box.size());
    ASSERT_EQ(fitted.fitted.size(), box.size());
    box.set_picture(fitted);
    const QImage from_worker = shot();
    box.set_picture(still(quadrants(10, 10, rgbw)));
    EXPECT_EQ(from_worker, shot());

    // Fitted for another size, the box scales the frame itself, to its own size.
    Picture wrong_size = still(quadrants(10, 10, rgbw));
    fit_picture(wrong_size, QSize(13, 7));
    box.set_picture(wrong_size);
    EXPECT_EQ(shot(), from_worker);
}

TEST(FitPicture, GivesTheBoxsDevicePixelsInTheScreensFormat) {
    const struct {
        const char* name;
        qreal ratio;
        QSize pixels;
    } cases[] = {
        {"plain screen", 1.0, {40, 30}},
        {"scaled by 1.5", 1.5, {60, 45}},
        {"scaled by 2", 2.0, {80, 60}},
    };
    const Picture source = decode_picture(qt_encoded(quadrants(10, 10, rgbw), "BMP"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Picture picture = source;
        fit_picture(picture, QSize(40, 30), c.ratio);
        EXPECT_EQ(picture.fitted.size(), c.pixels);
        EXPECT_EQ(picture.fitted.devicePixelRatio(), c.ratio);
        // Opaque, as an X11 screen of depth 24 holds it: painting it is a copy.
        EXPECT_EQ(picture.fitted.format(), QImage::Format_RGB32);
        // Stretched over the whole device size: the quadrants follow it.
        const int w = c.pixels.width();
        const int h = c.pixels.height();
        EXPECT_EQ(picture.fitted.pixel(w / 4, h / 4), red);
        EXPECT_EQ(picture.fitted.pixel(3 * w / 4, h / 4), green);
        EXPECT_EQ(picture.fitted.pixel(w / 4, 3 * h / 4), blue);
        EXPECT_EQ(picture.fitted.pixel(3 * w / 4, 3 * h / 4), white);
    }
}

TEST_F(PictureBoxTest, NaturalSizeSitsAtTheTopLeftOverTheBackground) {
    box.set_display_mode(DisplayMode::natural);
    box.set_picture(still(quadrants(10, 10, rgbw)));
    const QImage image = shot();
    EXPECT_EQ(image.pixel(0, 0), red);
    EXPECT_EQ(image.pixel(9, 0), green);
    EXPECT_EQ(image.pixel(0, 9), blue);
    EXPECT_EQ(image.pixel(9, 9), white);
    EXPECT_EQ(image.pixel(10, 10), qRgb(0, 0, 255));
    EXPECT_EQ(image.pixel(39, 29), qRgb(0, 0, 255));
    EXPECT_EQ(box.frame_interval_ms(), 0); // a still picture runs no timer
}

// Three frames of one colour each, painted and stepped by the box.
std::string three_colour_gif(std::array<int, 3> delays_cs, std::optional<int> loops) {
    GifPlan plan{8, 8, {red, green, blue, white}, {}, true, loops, {}};
    for (std::size_t f = 0; f < 3; ++f) {
        plan.frames.push_back(
            GifFrame{std::vector<std::uint8_t>(64, static_cast<std::uint8_t>(f)), delays_cs[f]});
    }
    return gif_bytes(plan);
}

TEST_F(PictureBoxTest, AnimationStepsWithEachFramesDelayAndLoopsPastItsLoopCount) {
    const struct {
        const char* name;
        std::array<int, 3> delays_cs;
        std::optional<int> loops;
        std::array<int, 3> intervals_ms;
    } cases[] = {
        {"delay 0 plays at 50 ms; no loop block means play once elsewhere",
         {0, 0, 0},
         {},
         {50, 50, 50}},
        {"own delays, one repeat asked for", {0, 3, 12}, 1, {50, 30, 120}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::pair<int, int>> steps; // frame shown, interval it then runs
        const auto connection = QObject::connect(&box, &PictureBox::frame_changed, [&](int f) {
            steps.emplace_back(f, box.frame_interval_ms());
        });
        box.set_picture(decode_picture(three_colour_gif(c.delays_cs, c.loops)));
        ASSERT_EQ(box.picture().frames.size(), 3U);
        EXPECT_EQ(box.current_frame(), 0);
        EXPECT_EQ(box.frame_interval_ms(), c.intervals_ms[0]);
        EXPECT_EQ(shot().pixel(20, 15), red);

        // Three full turns and then some: well past any loop count in the file.
        ASSERT_TRUE(testing_support::wait_until(
            [&] { return steps.size() >= 10; }, 10000,
            [&] { return std::to_string(steps.size()) + " frame changes"; }));
        QObject::disconnect(connection);
        for (std::size_t i = 0; i < 10; ++i) {
            const int frame = static_cast<int>((i + 1) % 3);
            EXPECT_EQ(steps[i].first, frame) << "step " << i;
            EXPECT_EQ(steps[i].second, c.intervals_ms[static_cast<std::size_t>(frame)])
                << "step " << i;
        }
        const std::array<QRgb, 3> colours{red, green, blue};
        EXPECT_EQ(shot().pixel(20, 15), colours[static_cast<std::size_t>(box.current_frame())]);
    }
    box.set_picture(Picture{});
    EXPECT_EQ(box.frame_interval_ms(), 0);
    EXPECT_EQ(box.current_frame(), 0);
}

// Timer events delivered anywhere in the process while it lives: each one is a wake-up.
class TimerEventCounter : public QObject {
public:
    TimerEventCounter() { QCoreApplication::instance()->installEventFilter(this); }
    int count() const { return count_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Timer) {
            ++count_;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    int count_ = 0;
};

TEST_F(PictureBoxTest, HiddenAnimationRunsNoTimerAndGoesOnWhereItStopped) {
    // 300 ms a frame, so that a hide and a show fit inside one frame's time.
    box.set_picture(decode_picture(three_colour_gif({30, 30, 30}, 0)));
    std::vector<int> frames;
    QObject::connect(&box, &PictureBox::frame_changed, [&](int f) { frames.push_back(f); });
    ASSERT_TRUE(testing_support::wait_until([&] { return !frames.empty(); }, 10000,
                                            [] { return std::string("no frame change"); }));
    ASSERT_EQ(frames.back(), 1);
    QTest::qWait(100); // a third of frame 1's time has gone

    box.hide();
    EXPECT_EQ(box.frame_interval_ms(), 0);
    {
        const TimerEventCounter wakeups;
        QTest::qWait(700); // more than two frames' time
        EXPECT_EQ(wakeups.count(), 0) << "the hidden box woke the program";
    }
    EXPECT_EQ(frames, std::vector<int>{1});

    box.show();
    // On from frame 1, with what was left of its time, not a new frame's full time.
    EXPECT_EQ(box.current_frame(), 1);
    EXPECT_GT(box.frame_interval_ms(), 0);
    EXPECT_LT(box.frame_interval_ms(), 300);
    ASSERT_TRUE(testing_support::wait_until(
        [&] { return frames.size() >= 3; }, 10000,
        [&] { return std::to_string(frames.size()) + " frame changes"; }));
    EXPECT_EQ(frames, (std::vector<int>{1, 2, 0}));

    // A still picture runs no timer, shown or not.
    box.set_picture(still(quadrants(10, 10, rgbw)));
    EXPECT_EQ(box.frame_interval_ms(), 0);
    const TimerEventCounter wakeups;
    QTest::qWait(200);
    EXPECT_EQ(wakeups.count(), 0);
}

// ---- the loading animation asset -----------------------------------------------------------

std::string read_resource(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    return file.readAll().toStdString();
}

// The expected grey level of pixel (x, y) in frame f (0-based), written from the picture's
// description: dots clockwise from the top, the white one starting at the left dot.
int expected_level(int f, int x, int y) {
    const std::array<QPoint, 8> dots{QPoint(6, 0),  QPoint(10, 2), QPoint(12, 6), QPoint(10, 10),
                                     QPoint(6, 12), QPoint(2, 10), QPoint(0, 6),  QPoint(2, 2)};
    const int levels[4][3] = {{255, 192, 85}, {191, 144, 64}, {127, 96, 42}, {63, 47, 21}};
    const int left_dot = 6;
    for (int d = 0; d < 8; ++d) {
        const QPoint corner = dots[static_cast<std::size_t>(d)];
        const int dx = x - corner.x();
        const int dy = y - corner.y();
        if (dx < 0 || dx > 3 || dy < 0 || dy > 3) {
            continue;
        }
        const int white_dot = (left_dot + f) % 8;
        const int behind = (white_dot - d + 8) % 8; // 0 white, 1..3 trailing grey
        if (behind > 3) {
            return 0;
        }
        const bool edge_x = dx == 0 || dx == 3;
        const bool edge_y = dy == 0 || dy == 3;
        const int kind = edge_x && edge_y ? 2 : (edge_x || edge_y ? 1 : 0);
        return levels[behind][kind];
    }
    return 0;
}

TEST(LoadingAnimation, MatchesItsDescriptionPixelByPixel) {
    const std::string bytes = read_resource(assets::loading_animation_path());
    ASSERT_FALSE(bytes.empty()) << "the resource is not linked in";
    EXPECT_EQ(bytes.substr(0, 6), "GIF89a");
    EXPECT_EQ(sniff_picture_format(bytes), PictureFormat::gif);

    const Picture picture = decode_picture(bytes);
    ASSERT_EQ(picture.frames.size(), 8U);
    EXPECT_EQ(picture.delays_ms, std::vector<int>(8, 0));
    for (int f = 0; f < 8; ++f) {
        const QImage& frame = picture.frames[static_cast<std::size_t>(f)];
        ASSERT_EQ(frame.size(), QSize(16, 16));
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 16; ++x) {
                const int level = expected_level(f, x, y);
                ASSERT_EQ(frame.pixel(x, y), qRgb(level, level, level))
                    << "frame " << f + 1 << " at " << x << "," << y;
            }
        }
    }
}

int read_from_string(GifFileType* gif, GifByteType* out, int length) {
    auto* source = static_cast<std::string_view*>(gif->UserData);
    const auto n = std::min<std::size_t>(static_cast<std::size_t>(length), source->size());
    std::copy_n(source->data(), n, out);
    source->remove_prefix(n);
    return static_cast<int>(n);
}

struct GifDecoderCloser {
    void operator()(GifFileType* gif) const { DGifCloseFile(gif, nullptr); }
};

TEST(LoadingAnimation, DeclaresATransparentColourThatNoPixelUses) {
    const std::string bytes = read_resource(assets::loading_animation_path());
    std::string_view source = bytes;
    int error = 0;
    std::unique_ptr<GifFileType, GifDecoderCloser> gif(DGifOpen(&source, read_from_string, &error));
    ASSERT_TRUE(gif);
    ASSERT_EQ(DGifSlurp(gif.get()), GIF_OK);
    ASSERT_EQ(gif->ImageCount, 8);
    ASSERT_NE(gif->SColorMap, nullptr);
    EXPECT_EQ(gif->SColorMap->ColorCount, 256);
    for (int i = 0; i < gif->ImageCount; ++i) {
        SCOPED_TRACE(i);
        GraphicsControlBlock control{};
        ASSERT_EQ(DGifSavedExtensionToGCB(gif.get(), i, &control), GIF_OK);
        EXPECT_EQ(control.DelayTime, 0);
        ASSERT_NE(control.TransparentColor, NO_TRANSPARENT_COLOR);
        const SavedImage& image = gif->SavedImages[i];
        const auto* begin = image.RasterBits;
        const auto* end = begin + image.ImageDesc.Width * image.ImageDesc.Height;
        EXPECT_EQ(std::count(begin, end, control.TransparentColor), 0);
        // Every used entry is a grey: red = green = blue.
        for (const auto* p = begin; p != end; ++p) {
            const GifColorType c = gif->SColorMap->Colors[*p];
            EXPECT_TRUE(c.Red == c.Green && c.Green == c.Blue);
        }
    }
}

TEST(LoadingAnimation, TurnsInTheBoxAtFiftyMillisecondsAFrame) {
    PictureBox box;
    box.resize(16, 16);
    box.set_display_mode(DisplayMode::natural);
    box.show();
    box.set_picture(decode_picture(read_resource(assets::loading_animation_path())));
    EXPECT_EQ(box.frame_interval_ms(), 50);
    QSignalSpy spy(&box, &PictureBox::frame_changed);
    ASSERT_TRUE(testing_support::wait_until(
        [&] { return spy.count() >= 9; }, 10000,
        [&] { return std::to_string(spy.count()) + " frame changes"; }));
    EXPECT_EQ(spy.at(7).at(0).toInt(), 0); // after frame 8 comes frame 1 again
    EXPECT_EQ(spy.at(8).at(0).toInt(), 1);
}

TEST(ApplicationIcon, IsASquareOpaqueCentredPicture) {
    QImage icon;
    ASSERT_TRUE(icon.load(assets::icon_path()));
    EXPECT_EQ(icon.size(), QSize(256, 256));
    EXPECT_EQ(qAlpha(icon.pixel(128, 128)), 255);
}

// ---- long animations -----------------------------------------------------------------------

// A stretched still picture stays in memory once, as fitted to the box; the box keeps the
// picture as decoded only where it draws that (natural size) or plays it.
TEST_F(PictureBoxTest, StretchedStillKeepsOnlyItsFittedCopy) {
    const struct {
        const char* name;
        DisplayMode mode;
        QSize fitted_for; // empty: not fitted on a worker
        bool decoded_kept;
    } cases[] = {
        {"stretched, fitted on a worker", DisplayMode::stretch, {40, 30}, false},
        {"stretched, fitted for another size", DisplayMode::stretch, {13, 7}, false},
        {"stretched, not fitted", DisplayMode::stretch, {}, false},
        {"natural size", DisplayMode::natural, {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        box.set_display_mode(c.mode);
        Picture picture = still(quadrants(10, 10, rgbw));
        if (!c.fitted_for.isEmpty()) {
            fit_picture(picture, c.fitted_for);
        }
        const QImage decoded = picture.frames.front();
        box.set_picture(std::move(picture));
        const QImage image = shot();
        // Only this test still holds the decoded pixels once the box has let go of them.
        EXPECT_EQ(!decoded.isDetached(), c.decoded_kept);
        if (c.mode == DisplayMode::stretch) {
            EXPECT_EQ(box.current_image().size(), box.size());
            EXPECT_EQ(image.pixel(2, 2), red);
            EXPECT_EQ(image.pixel(37, 27), white);
        }
        box.set_picture(Picture{});
    }
    // An animation keeps every frame: each is drawn as decoded.
    box.set_display_mode(DisplayMode::stretch);
    Picture animation = decode_picture(read_resource(assets::loading_animation_path()));
    ASSERT_TRUE(animation.animated());
    const QImage first = animation.frames.front();
    box.set_picture(std::move(animation));
    static_cast<void>(shot());
    EXPECT_FALSE(first.isDetached());
}

// An animation far larger than a picture box should hold decoded at once (80 frames of 1024 x
// 1024 take 320 MiB decoded) plays every frame, in order, to its last, and loops to the first.
TEST(LongAnimation, PlaysToItsLastFrameAndLoops) {
    constexpr int side = 1024;
    constexpr int frame_count = 80;
    GifPlan plan{side, side, {}, {}, true, 0, {}};
    for (int i = 0; i < 256; ++i) {
        plan.palette.push_back(qRgb(i, i, i));
    }
    for (int f = 0; f < frame_count; ++f) {
        // Frame f is grey level f all over, and shows for 10 ms.
        plan.frames.push_back(
            GifFrame{std::vector<std::uint8_t>(static_cast<std::size_t>(side) * side,
                                               static_cast<std::uint8_t>(f)),
                     1});
    }
    const std::string gif = gif_bytes(plan);

    PictureBox box;
    box.resize(16, 16);
    box.show();
    // Which frame was on show at each step, and what it showed.
    std::vector<std::pair<int, int>> steps;
    QObject::connect(&box, &PictureBox::frame_changed,
                     [&](int f) { steps.emplace_back(f, qRed(box.current_image().pixel(0, 0))); });
    box.set_picture(decode_picture(gif));
    ASSERT_TRUE(box.has_picture());
    EXPECT_EQ(qRed(box.current_image().pixel(0, 0)), 0);

    const auto looped = [&] { return steps.size() >= static_cast<std::size_t>(frame_count) + 1; };
    ASSERT_TRUE(QTest::qWaitFor(looped, 60'000)) << steps.size() << " steps, the last to frame "
                                                 << (steps.empty() ? -1 : steps.back().first);
    // Frames 1, 2, ... 79, then 0 again, each showing its own picture.
    std::vector<std::pair<int, int>> expected;
    for (int i = 1; i <= frame_count; ++i) {
        expected.emplace_back(i % frame_count, i % frame_count);
    }
    steps.resize(expected.size());
    EXPECT_EQ(steps, expected);
}

// Holds a long animation's decoding thread as it ends, in the log line it writes then, for at most
// 5 s: a decoder slowed on purpose, as a frame near the pixel limit slows it.
class DecoderHold {
public:
    DecoderHold() {
        holding_ = false;
        released_ = false;
        ran_out_ = false;
        QLoggingCategory::setFilterRules(QStringLiteral("zantiv.pictures.debug=true"));
        previous_ = qInstallMessageHandler(&DecoderHold::handle);
    }
    ~DecoderHold() {
        release();
        qInstallMessageHandler(previous_);
        QLoggingCategory::setFilterRules(QString());
    }
    DecoderHold(const DecoderHold&) = delete;
    DecoderHold& operator=(const DecoderHold&) = delete;

    void release() {
        {
            const std::lock_guard lock(mutex_);
            released_ = true;
        }
        changed_.notify_all();
    }
    bool holding() const {
        const std::lock_guard lock(mutex_);
        return holding_;
    }
    // The hold ran out of time: whoever waited for the decoder waited all of it.
    bool ran_out() const {
        const std::lock_guard lock(mutex_);
        return ran_out_;
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text) {
        if (QThread::currentThread() != qApp->thread() &&
            text.startsWith(QStringLiteral("long animation let go"))) {
            std::unique_lock lock(mutex_);
            holding_ = true;
            ran_out_ = !changed_.wait_for(lock, std::chrono::seconds(5), [] { return released_; });
            return;
        }
        if (previous_ != nullptr) {
            previous_(type, context, text);
        }
    }

    static inline std::mutex mutex_; // guards the flags
    static inline std::condition_variable changed_;
    static inline bool holding_ = false;
    static inline bool released_ = false;
    static inline bool ran_out_ = false;
    static inline QtMessageHandler previous_ = nullptr;
};

// A box that gets a new picture does not wait for the decoding thread of the long animation it
// showed: the new picture is in place, and the GUI thread free, while that thread is still held,
// and the animation's share of the decode budget comes back once it has ended.
TEST(LongAnimation, ANewPictureDoesNotWaitForTheOldAnimationsDecoder) {
    constexpr int side = 1024;
    GifPlan plan{side, side, {qRgb(0, 0, 0), qRgb(255, 255, 255)}, {}, true, 0, {}};
    for (int f = 0; f < 20; ++f) {
        plan.frames.push_back(
            GifFrame{std::vector<std::uint8_t>(static_cast<std::size_t>(side) * side, f % 2), 1});
    }
    DecodeBudget budget(decode_budget_bytes, std::chrono::seconds(60));
    Picture animation = decode_picture(gif_bytes(plan), budget);
    ASSERT_TRUE(animation.stream);

    PictureBox box;
    box.resize(16, 16);
    box.show();
    box.set_picture(std::move(animation));
    DecoderHold hold;
    box.set_picture(decode_picture(qt_encoded(QImage(8, 8, QImage::Format_RGB32), "BMP")));
    EXPECT_FALSE(hold.ran_out()) << "the box waited for the old animation's decoder";
    EXPECT_FALSE(box.picture().animated());
    EXPECT_TRUE(testing_support::wait_until([&] { return hold.holding(); }));
    EXPECT_LT(budget.available(), budget.total());
    hold.release();
    EXPECT_TRUE(testing_support::wait_until(
        [&] { return budget.available() == budget.total() && running_workers() == 0; }));
}

} // namespace
} // namespace zantiv
