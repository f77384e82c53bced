// SPDX-License-Identifier: GPL-3.0-or-later
#include "pictures/picture.hpp"

#include "common/log.hpp"
#include "pictures/bytes.hpp"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>
#include <QLoggingCategory>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <mutex>
#include <system_error>
#include <utility>

namespace zantiv {

using namespace picture_bytes;

namespace {

// Qt's own allocation guard, in MiB: one 32-bit image of max_picture_pixels plus slack.
constexpr int allocation_limit_mib = static_cast<int>(max_picture_pixels * 4 / (1024 * 1024)) + 8;

QImage paint_ready(const QImage& image) {
    // Converting here, on the decoding thread, spares the GUI thread a conversion at every paint.
    return image.convertToFormat(paint_format(image));
}

// The header checks cannot see every size a reader makes up: a GIF whose screen has a zero
// side gets that side from its first image's position and size, so a tiny file can still
// paint on a canvas beyond the limit. What was actually decoded is checked as well.
bool beyond_pixel_limit(const QImage& image) {
    return static_cast<long long>(image.width()) * image.height() > max_picture_pixels;
}

long long frame_bytes(const QImage& image) {
    return static_cast<long long>(image.bytesPerLine()) * image.height();
}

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

Picture decode_with_qt(std::string_view bytes, PictureFormat format) {
    // fromRawData does not copy: the bytes outlive the reader, which lives only in this call.
    QByteArray data = QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size()));
    QBuffer buffer(&data);
    if (!buffer.open(QIODevice::ReadOnly)) {
        return {};
    }
    QImageReader reader(&buffer, qt_format_name(format));
    // Qt would otherwise trust the content over our sniffing and happily decode a PNG.
    reader.setDecideFormatFromContent(false);
    reader.setAllocationLimit(allocation_limit_mib);

    // Refuse a decompression bomb from its header, before a single pixel is allocated.
    const QSize declared = reader.size();
    if (declared.isValid() &&
        static_cast<long long>(declared.width()) * declared.height() > max_picture_pixels) {
        qCDebug(log::pictures) << "picture refused, declares" << declared;
        return {};
    }

    // Qt sizes a GIF by its first image but paints every frame on a canvas of the logical
    // screen, which a hostile file can make huge behind a tiny image.
    if (format == PictureFormat::gif && bytes.size() >= 10 &&
        static_cast<long long>(read_u16(bytes, 6)) * read_u16(bytes, 8) > max_picture_pixels) {
        qCDebug(log::pictures) << "GIF refused, its screen is too large";
        return {};
    }

    Picture picture;
    long long total_bytes = 0;
    if (format == PictureFormat::gif) {
        // The GIF reader cannot jump to a frame, so read them all now and play them ourselves;
        // an animation too long for that plays from a stream that decodes as it goes.
        while (reader.canRead()) {
            QImage frame = reader.read();
            if (frame.isNull()) {
                break;
            }
            if (beyond_pixel_limit(frame)) {
                qCDebug(log::pictures) << "GIF refused, a frame is" << frame.size();
                return {};
            }
            frame = paint_ready(frame);
            total_bytes += frame_bytes(frame);
            picture.frames.push_back(std::move(frame));
            if (picture.frames.size() >= 2 && (picture.frames.size() > max_whole_animation_frames ||
                                               total_bytes > max_whole_animation_bytes)) {
                qCDebug(log::pictures) << "long animation, played as it decodes";
                picture.frames.resize(1);
                picture.stream = std::make_shared<FrameStream>(
                    QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
                break;
            }
        }
        if (picture.frames.empty()) {
            qCDebug(log::pictures) << "GIF not decoded:" << reader.errorString();
            return {};
        }
        std::vector<int> delays = read_gif_delays(bytes);
        // A held animation has one delay per frame; a streamed one keeps the delays of all its
        // frames, of which only the first is held (a frame without a delay plays at 0).
        delays.resize(picture.stream ? std::max(delays.size(), picture.frames.size())
                                     : picture.frames.size(),
                      0);
        picture.delays_ms = std::move(delays);
        return picture;
    }

    QImage image = reader.read();
    if (image.isNull()) {
        qCDebug(log::pictures) << "picture not decoded:" << reader.errorString();
        return {};
    }
    if (beyond_pixel_limit(image)) {
        qCDebug(log::pictures) << "picture refused, decoded as" << image.size();
        return {};
    }
    picture.frames.push_back(paint_ready(image));
    picture.delays_ms.push_back(0);
    return picture;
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

Picture decode_picture(std::string_view bytes) {
    const PictureFormat format = sniff_picture_format(bytes);
    switch (format) {
    case PictureFormat::none:
        return {};
    case PictureFormat::pcx: {
        const QImage image = decode_pcx(bytes);
        if (image.isNull()) {
            return {};
        }
        Picture picture;
        picture.frames.push_back(paint_ready(image));
        picture.delays_ms.push_back(0);
        return picture;
    }
    default:
        return decode_with_qt(bytes, format);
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

// ---- FrameStream ---------------------------------------------------------------------------

struct FrameStream::State {
    const QByteArray gif; // written before the thread starts, then only read

    mutable std::mutex mutex;     // guards everything below
    std::condition_variable room; // the queue has room again, or the stream is stopping
    std::deque<Frame> ahead;
    long long ahead_bytes = 0;
    bool stop = false;
    bool ended = false;

    explicit State(QByteArray bytes) : gif(std::move(bytes)) {}

    // Waits until `frame` fits the look-ahead (an empty queue always takes one frame) and
    // queues it; false when the stream is stopping.
    bool put(Frame frame) {
        const long long bytes = frame_bytes(frame.image);
        std::unique_lock lock(mutex);
        room.wait(lock, [&] {
            return stop || ahead.empty() ||
                   (ahead.size() < stream_lookahead_frames &&
                    ahead_bytes + bytes <= stream_lookahead_bytes);
        });
        if (stop) {
            return false;
        }
        ahead_bytes += bytes;
        ahead.push_back(std::move(frame));
        return true;
    }

    bool stopping() const {
        const std::lock_guard lock(mutex);
        return stop;
    }

    // The decoding thread: frame after frame, from the second on, then round again.
    void run() {
        bool first_round = true;
        while (!stopping()) {
            QByteArray data = gif; // shares the bytes, copies nothing
            QBuffer buffer(&data);
            if (!buffer.open(QIODevice::ReadOnly)) {
                break;
            }
            QImageReader reader(&buffer, "gif");
            reader.setDecideFormatFromContent(false);
            reader.setAllocationLimit(allocation_limit_mib);
            int index = 0;
            while (reader.canRead()) {
                QImage image = reader.read();
                if (image.isNull() || beyond_pixel_limit(image)) {
                    break;
                }
                if (first_round && index == 0) {
                    ++index; // on show already
                    continue;
                }
                if (!put(Frame{index, paint_ready(image)})) {
                    return;
                }
                ++index;
            }
            // A round of fewer than two frames has nothing to play.
            if (index < 2) {
                break;
            }
            first_round = false;
        }
        const std::lock_guard lock(mutex);
        ended = true;
    }
};

FrameStream::FrameStream(QByteArray gif) : state_(std::make_shared<State>(std::move(gif))) {
    try {
        thread_ = std::thread([state = state_] {
            try {
                state->run();
            } catch (...) {
                // Only allocation can throw in there: the animation stops where it is.
                const std::lock_guard lock(state->mutex);
                state->ended = true;
            }
        });
    } catch (const std::system_error&) {
        state_->ended = true; // no thread: the first frame stays up
    }
}

FrameStream::~FrameStream() {
    {
        const std::lock_guard lock(state_->mutex);
        state_->stop = true;
    }
    state_->room.notify_all();
    if (thread_.joinable()) {
        thread_.join();
    }
}

std::optional<FrameStream::Frame> FrameStream::take() {
    std::optional<Frame> next;
    {
        const std::lock_guard lock(state_->mutex);
        if (state_->ahead.empty()) {
            return next;
        }
        next = std::move(state_->ahead.front());
        state_->ahead.pop_front();
        state_->ahead_bytes -= frame_bytes(next->image);
    }
    state_->room.notify_one();
    return next;
}

bool FrameStream::ended() const {
    const std::lock_guard lock(state_->mutex);
    return state_->ended && state_->ahead.empty();
}

} // namespace zantiv
