// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the whole-picture decoder and the frame stream share: how a frame is read and kept.

#include "pictures/picture.hpp"

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QSize>

#include <atomic>
#include <optional>
#include <string_view>
#include <utility>

namespace zantiv::decoding {

// Qt's own allocation guard, in MiB: one 32-bit image of max_picture_pixels plus slack.
inline constexpr int allocation_limit_mib =
    static_cast<int>(max_picture_pixels * 4 / (1024 * 1024)) + 8;

inline QImage paint_ready(const QImage& image) {
    // Converting here, on the decoding thread, spares the GUI thread a conversion at every paint.
    return image.convertToFormat(paint_format(image));
}

// The header checks cannot see every size a reader makes up: a GIF whose screen has a zero
// side gets that side from its first image's position and size, so a tiny file can still
// paint on a canvas beyond the limit. What was actually decoded is checked as well.
inline bool beyond_pixel_limit(const QImage& image) {
    return static_cast<long long>(image.width()) * image.height() > max_picture_pixels;
}

inline long long frame_bytes(const QImage& image) {
    return static_cast<long long>(image.bytesPerLine()) * image.height();
}

// Bytes in memory that run dry once `stop` is set: Qt's readers take their input a few KiB at a
// time, so a decode in the middle of a frame (most of a second for a GIF frame of 40 Mpx) ends
// within one such piece instead of at the end of the frame.
class StoppableBuffer final : public QBuffer {
public:
    StoppableBuffer(QByteArray* data, const std::atomic<bool>* stop) : QBuffer(data), stop_(stop) {}

protected:
    qint64 readData(char* data, qint64 max_size) override {
        if (stop_ != nullptr && stop_->load()) {
            return -1;
        }
        return QBuffer::readData(data, max_size);
    }

private:
    const std::atomic<bool>* stop_;
};

// Qt's reader over bytes in memory, told their format: Qt would otherwise trust the content over
// our sniffing and happily decode a PNG. `data` must outlive the reader when it is raw data
// (QByteArray::fromRawData); a copy shares the bytes and copies nothing. Once `stop` (if given,
// it outlives the reader) is set, the reader finds no more bytes.
class FrameReader {
public:
    FrameReader(QByteArray data, const char* format, const std::atomic<bool>* stop = nullptr)
        : data_(std::move(data)), buffer_(&data_, stop) {
        if (buffer_.open(QIODevice::ReadOnly)) {
            reader_.setDevice(&buffer_);
            reader_.setFormat(format);
            reader_.setDecideFormatFromContent(false);
            reader_.setAllocationLimit(allocation_limit_mib);
        }
    }
    FrameReader(const FrameReader&) = delete;
    FrameReader& operator=(const FrameReader&) = delete;

    bool is_open() const { return buffer_.isOpen(); }
    QImageReader& qt() { return reader_; }

private:
    QByteArray data_;
    StoppableBuffer buffer_;
    QImageReader reader_;
};

// The width x height a PCX header declares, if it is one decode_pcx would read.
std::optional<QSize> pcx_declared_size(std::string_view bytes);

} // namespace zantiv::decoding
