// SPDX-License-Identifier: GPL-3.0-or-later
#include "pictures/picture.hpp"

#include "common/log.hpp"
#include "pictures/bytes.hpp"
#include "pictures/decoding.hpp"

#include <QByteArray>
#include <QImageReader>
#include <QLoggingCategory>

#include <algorithm>
#include <cstdint>
#include <utility>

namespace zantiv {

using namespace picture_bytes;

namespace {

using decoding::beyond_pixel_limit;
using decoding::frame_bytes;
using decoding::paint_ready;

const char* qt_format_name(PictureFormat format) {
    switch (format) {
    case PictureFormat::jpeg:
        return "jpeg";
    case PictureFormat::gif:
        return "gif";
    case PictureFormat::bmp:
        return "bmp";
    case PictureFormat::ico:
        return "ico";
    case PictureFormat::cur:
        return "cur";
    case PictureFormat::pcx:
    case PictureFormat::none:
        break;
    }
    return nullptr;
}

// Refuses a decompression bomb from its header, before a single pixel is allocated.
bool declares_too_many_pixels(QImageReader& reader, std::string_view bytes, PictureFormat format) {
    const QSize declared = reader.size();
    if (declared.isValid() &&
        static_cast<long long>(declared.width()) * declared.height() > max_picture_pixels) {
        qCDebug(log::pictures) << "picture refused, declares" << declared;
        return true;
    }
    // Qt sizes a GIF by its first image but paints every frame on a canvas of the logical
    // screen, which a hostile file can make huge behind a tiny image.
    if (format == PictureFormat::gif && bytes.size() >= 10 &&
        static_cast<long long>(read_u16(bytes, 6)) * read_u16(bytes, 8) > max_picture_pixels) {
        qCDebug(log::pictures) << "GIF refused, its screen is too large";
        return true;
    }
    return false;
}

// What a decode holds at most, from the size the header declares (the limit when it declares
// none): frames are kept at 4 bytes a pixel. A still picture is the reader's image and our
// paint-ready copy of it; a GIF is Qt's canvas of the logical screen and the frames held before
// the animation proves too long to hold.
long long decode_estimate(QImageReader& reader, std::string_view bytes, PictureFormat format) {
    const QSize declared = reader.size();
    long long pixels = declared.isValid()
                           ? static_cast<long long>(declared.width()) * declared.height()
                           : max_picture_pixels;
    if (format != PictureFormat::gif) {
        return 2 * pixels * 4;
    }
    if (bytes.size() >= 10) {
        pixels = std::max(pixels, static_cast<long long>(read_u16(bytes, 6)) * read_u16(bytes, 8));
    }
    const long long frame = std::max(pixels, 1LL) * 4;
    const auto frames =
        static_cast<long long>(std::max<std::size_t>(read_gif_delays(bytes).size(), 1));
    const long long held_at_most =
        std::max(2LL, std::min(static_cast<long long>(max_whole_animation_frames),
                               max_whole_animation_bytes / frame) +
                          1);
    return (1 + std::min(frames, held_at_most)) * frame;
}

// What a stream's thread holds while it plays: the reader's canvas, the frame it decodes and
// the look-ahead (at least one frame).
long long stream_footprint(long long frame) {
    return 2 * frame + std::max(stream_lookahead_bytes, frame);
}

// The decode's bytes from `budget`; nothing (and a line in the log) when it cannot have them.
std::optional<DecodeBudget::Reservation> reserve_decode(DecodeBudget& budget, long long bytes,
                                                        const DecodeRequest& request) {
    // Says why a picture shows late: other decodes hold the budget.
    if (bytes <= budget.total() && (bytes > budget.available() || budget.waiting() > 0)) {
        qCDebug(log::pictures) << "picture waits for the decode budget:" << bytes / (1024 * 1024)
                               << "MiB needed," << budget.available() / (1024 * 1024) << "MiB free,"
                               << budget.waiting() << "decodes in line";
    }
    std::optional<DecodeBudget::Reservation> memory = budget.reserve(bytes, request);
    if (!memory && request.stop.stop_requested()) {
        qCDebug(log::pictures) << "picture not decoded, it is no longer wanted";
    } else if (!memory) {
        qCDebug(log::pictures) << "picture refused, decoding it needs" << bytes / (1024 * 1024)
                               << "MiB," << (bytes > budget.total() ? "beyond" : "not free in")
                               << "the decode budget";
    }
    return memory;
}

// Reads the frames of a GIF into `picture` until they are all held, or until the animation
// proves too long to hold and goes on as a stream; false when a frame is beyond the limit.
bool read_gif_frames(QImageReader& reader, std::string_view bytes, Picture& picture,
                     DecodeBudget::Reservation& memory, const std::stop_token& stop) {
    long long total_bytes = 0;
    // Every frame of a GIF is painted on its canvas, so all are the size of the first: when the
    // frames the file declares cannot all be held, the second frame need not be decoded to know
    // it (for a 40 Mpx animation that is most of a second before the first frame shows).
    const auto declared_frames = static_cast<long long>(read_gif_delays(bytes).size());
    while (reader.canRead()) {
        // A frame near the pixel limit takes a good part of a second: no more of them for a
        // picture nobody wants.
        if (stop.stop_requested()) {
            return false;
        }
        QImage frame = reader.read();
        if (frame.isNull()) {
            break;
        }
        if (beyond_pixel_limit(frame)) {
            qCDebug(log::pictures) << "GIF refused, a frame is" << frame.size();
            return false;
        }
        frame = paint_ready(frame);
        total_bytes += frame_bytes(frame);
        picture.frames.push_back(std::move(frame));
        const bool declared_too_long =
            declared_frames >= 2 &&
            declared_frames * frame_bytes(picture.frames.front()) > max_whole_animation_bytes;
        if (declared_too_long ||
            (picture.frames.size() >= 2 && (picture.frames.size() > max_whole_animation_frames ||
                                            total_bytes > max_whole_animation_bytes))) {
            qCDebug(log::pictures) << "long animation, played as it decodes";
            picture.frames.resize(1);
            picture.stream = std::make_shared<FrameStream>(
                QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())),
                memory.split(stream_footprint(frame_bytes(picture.frames.front()))));
            break;
        }
    }
    return true;
}

// The GIF reader cannot jump to a frame, so read them all now and play them ourselves; an
// animation too long for that plays from a stream that decodes as it goes.
Picture read_animation(QImageReader& reader, std::string_view bytes,
                       DecodeBudget::Reservation& memory, const std::stop_token& stop) {
    Picture picture;
    if (!read_gif_frames(reader, bytes, picture, memory, stop)) {
        return {};
    }
    if (picture.frames.empty()) {
        qCDebug(log::pictures) << "GIF not decoded:" << reader.errorString();
        return {};
    }
    std::vector<int> delays = read_gif_delays(bytes);
    // A held animation has one delay per frame; a streamed one keeps the delays of all its
    // frames, of which only the first is held (a frame without a delay plays at 0).
    delays.resize(
        picture.stream ? std::max(delays.size(), picture.frames.size()) : picture.frames.size(), 0);
    picture.delays_ms = std::move(delays);
    return picture;
}

Picture still_picture(const QImage& image) {
    Picture picture;
    picture.frames.push_back(paint_ready(image));
    picture.delays_ms.push_back(0);
    return picture;
}

Picture read_still(QImageReader& reader) {
    const QImage image = reader.read();
    if (image.isNull()) {
        qCDebug(log::pictures) << "picture not decoded:" << reader.errorString();
        return {};
    }
    if (beyond_pixel_limit(image)) {
        qCDebug(log::pictures) << "picture refused, decoded as" << image.size();
        return {};
    }
    return still_picture(image);
}

Picture decode_with_qt(std::string_view bytes, PictureFormat format, DecodeBudget& budget,
                       const DecodeRequest& request) {
    // fromRawData does not copy: the bytes outlive the reader, which lives only in this call.
    decoding::FrameReader frames(
        QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size())),
        qt_format_name(format));
    if (!frames.is_open() || declares_too_many_pixels(frames.qt(), bytes, format)) {
        return {};
    }
    std::optional<DecodeBudget::Reservation> memory =
        reserve_decode(budget, decode_estimate(frames.qt(), bytes, format), request);
    if (!memory) {
        return {};
    }
    return format == PictureFormat::gif ? read_animation(frames.qt(), bytes, *memory, request.stop)
                                        : read_still(frames.qt());
}

} // namespace

PictureFormat sniff_picture_format(std::string_view bytes) {
    if (bytes.size() < 6) {
        return PictureFormat::none;
    }
    if (starts_with_bytes(bytes, "\xFF\xD8\xFF")) {
        return PictureFormat::jpeg;
    }
    if (starts_with_bytes(bytes, "GIF87a") || starts_with_bytes(bytes, "GIF89a")) {
        return PictureFormat::gif;
    }
    if (starts_with_bytes(bytes, "BM")) {
        return PictureFormat::bmp;
    }
    using namespace std::string_view_literals;
    if (starts_with_bytes(bytes, "\x00\x00\x01\x00"sv)) {
        return PictureFormat::ico;
    }
    if (starts_with_bytes(bytes, "\x00\x00\x02\x00"sv)) {
        return PictureFormat::cur;
    }
    if (byte_at(bytes, 0) == 0x0A) {
        const int version = byte_at(bytes, 1);
        const bool known_version =
            version == 0 || version == 2 || version == 3 || version == 4 || version == 5;
        if (known_version && byte_at(bytes, 2) == 1) {
            return PictureFormat::pcx;
        }
    }
    return PictureFormat::none;
}

Picture decode_picture(std::string_view bytes, DecodeBudget& budget, const DecodeRequest& request) {
    if (request.stop.stop_requested()) {
        return {};
    }
    const PictureFormat format = sniff_picture_format(bytes);
    switch (format) {
    case PictureFormat::none:
        return {};
    case PictureFormat::pcx: {
        // Our decoder writes the 32-bit frame that is kept, and nothing else of that size.
        const std::optional<QSize> size = decoding::pcx_declared_size(bytes);
        const std::optional<DecodeBudget::Reservation> memory =
            size ? reserve_decode(
                       budget, static_cast<long long>(size->width()) * size->height() * 4, request)
                 : std::nullopt;
        if (!memory) {
            return {};
        }
        const QImage image = decode_pcx(bytes);
        return image.isNull() ? Picture{} : still_picture(image);
    }
    default:
        return decode_with_qt(bytes, format, budget, request);
    }
}

QImage::Format paint_format(const QImage& image) {
    return image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
}

QSize device_size(QSize box_size, qreal device_pixel_ratio) {
    // As Qt sizes a widget's backing store: the logical size times the ratio, rounded.
    return (QSizeF(box_size) * device_pixel_ratio).toSize();
}

QImage fitted_image(const QImage& frame, QSize box_size, qreal device_pixel_ratio) {
    const QSize pixels = device_size(box_size, device_pixel_ratio);
    if (frame.isNull() || pixels.isEmpty()) {
        return {};
    }
    QImage fitted = frame.size() == pixels
                        ? frame
                        : frame.scaled(pixels, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    fitted = fitted.convertToFormat(paint_format(frame));
    fitted.setDevicePixelRatio(device_pixel_ratio);
    return fitted;
}

void fit_picture(Picture& picture, QSize box_size, qreal device_pixel_ratio) {
    if (picture.frames.size() != 1 || picture.animated()) {
        return;
    }
    picture.fitted = fitted_image(picture.frames.front(), box_size, device_pixel_ratio);
}

} // namespace zantiv
