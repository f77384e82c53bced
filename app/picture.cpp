#include "app/picture.hpp"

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

Q_LOGGING_CATEGORY(lc_pictures, "zantiv.pictures")

namespace zantiv {

namespace {

// Qt's own allocation guard, in MiB: one 32-bit image of max_picture_pixels plus slack.
constexpr int allocation_limit_mib = static_cast<int>(max_picture_pixels * 4 / (1024 * 1024)) + 8;

std::uint8_t byte_at(std::string_view bytes, std::size_t i) {
    return static_cast<std::uint8_t>(bytes[i]);
}

// Little-endian, as in GIF and PCX headers.
int read_u16(std::string_view bytes, std::size_t at) {
    return byte_at(bytes, at) | (byte_at(bytes, at + 1) << 8);
}

bool starts_with_bytes(std::string_view bytes, std::string_view prefix) {
    return bytes.size() >= prefix.size() && bytes.substr(0, prefix.size()) == prefix;
}

QImage paint_ready(const QImage& image) {
    // Converting here, on the decoding thread, spares the GUI thread a conversion at every paint.
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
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
        qCDebug(lc_pictures) << "picture refused, declares" << declared;
        return {};
    }

    // Qt sizes a GIF by its first image but paints every frame on a canvas of the logical
    // screen, which a hostile file can make huge behind a tiny image.
    if (format == PictureFormat::gif && bytes.size() >= 10 &&
        static_cast<long long>(read_u16(bytes, 6)) * read_u16(bytes, 8) > max_picture_pixels) {
        qCDebug(lc_pictures) << "GIF refused, its screen is too large";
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
                qCDebug(lc_pictures) << "GIF refused, a frame is" << frame.size();
                return {};
            }
            frame = paint_ready(frame);
            total_bytes += frame_bytes(frame);
            picture.frames.push_back(std::move(frame));
            if (picture.frames.size() >= 2 && (picture.frames.size() > max_whole_animation_frames ||
                                               total_bytes > max_whole_animation_bytes)) {
                qCDebug(lc_pictures) << "long animation, played as it decodes";
                picture.frames.resize(1);
                picture.stream = std::make_shared<FrameStream>(
                    QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())));
                break;
            }
        }
        if (picture.frames.empty()) {
            qCDebug(lc_pictures) << "GIF not decoded:" << reader.errorString();
            return {};
        }
        std::vector<int> delays = read_gif_delays(bytes);
        delays.resize(picture.frames.size(), 0);
        picture.delays_ms = std::move(delays);
        return picture;
    }

    QImage image = reader.read();
    if (image.isNull()) {
        qCDebug(lc_pictures) << "picture not decoded:" << reader.errorString();
        return {};
    }
    if (beyond_pixel_limit(image)) {
        qCDebug(lc_pictures) << "picture refused, decoded as" << image.size();
        return {};
    }
    picture.frames.push_back(paint_ready(image));
    picture.delays_ms.push_back(0);
    return picture;
}

// PCX header fields, all little-endian.
struct PcxHeader {
    int encoding = 0;
    int bits_per_pixel = 0;
    int width = 0;
    int height = 0;
    int planes = 0;
    int bytes_per_line = 0;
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

void fit_picture(Picture& picture, QSize box_size) {
    if (picture.frames.size() != 1 || picture.animated() || box_size.isEmpty()) {
        return;
    }
    const QImage& frame = picture.frames.front();
    picture.fitted = frame.size() == box_size
                         ? frame
                         : frame.scaled(box_size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

QImage decode_pcx(std::string_view bytes) {
    if (bytes.size() < pcx_header_size || byte_at(bytes, 0) != 0x0A) {
        return {};
    }
    PcxHeader h;
    h.encoding = byte_at(bytes, 2);
    h.bits_per_pixel = byte_at(bytes, 3);
    const int x_min = read_u16(bytes, 4);
    const int y_min = read_u16(bytes, 6);
    const int x_max = read_u16(bytes, 8);
    const int y_max = read_u16(bytes, 10);
    h.planes = byte_at(bytes, 65);
    h.bytes_per_line = read_u16(bytes, 66);
    if (h.encoding != 1 || x_max < x_min || y_max < y_min) {
        return {};
    }
    h.width = x_max - x_min + 1;
    h.height = y_max - y_min + 1;
    if (static_cast<long long>(h.width) * h.height > max_picture_pixels) {
        return {};
    }

    const int bpp = h.bits_per_pixel;
    const bool mono_or_planar = bpp == 1 && h.planes >= 1 && h.planes <= 4;
    const bool packed = (bpp == 2 || bpp == 4 || bpp == 8) && h.planes == 1;
    const bool truecolour = bpp == 8 && h.planes == 3;
    if (!mono_or_planar && !packed && !truecolour) {
        return {};
    }
    // Each plane's line must hold the whole width; writers pad it (usually to an even count).
    const long long needed_bytes = (static_cast<long long>(h.width) * bpp + 7) / 8;
    if (h.bytes_per_line <= 0 || h.bytes_per_line < needed_bytes) {
        return {};
    }

    std::array<QRgb, 256> palette{};
    std::size_t data_end = bytes.size();
    if (bpp == 8 && h.planes == 1) {
        // The 256-colour palette trails the pixel data behind a 0x0C marker.
        const bool has_vga_palette = bytes.size() >= pcx_header_size + pcx_vga_palette_size &&
                                     byte_at(bytes, bytes.size() - pcx_vga_palette_size) == 0x0C;
        if (has_vga_palette) {
            data_end = bytes.size() - pcx_vga_palette_size;
            for (std::size_t i = 0; i < 256; ++i) {
                const std::size_t at = data_end + 1 + i * 3;
                palette[i] =
                    qRgb(byte_at(bytes, at), byte_at(bytes, at + 1), byte_at(bytes, at + 2));
            }
        } else {
            for (int i = 0; i < 256; ++i) {
                palette[static_cast<std::size_t>(i)] = qRgb(i, i, i);
            }
        }
    } else if (bpp == 1 && h.planes == 1) {
        palette[0] = qRgb(0, 0, 0);
        palette[1] = qRgb(255, 255, 255);
    } else if (!truecolour) {
        // 2 and 4 bit pictures, packed or as EGA bit planes, use the header's 16 colours.
        for (std::size_t i = 0; i < 16; ++i) {
            const std::size_t at = 16 + i * 3;
            palette[i] = qRgb(byte_at(bytes, at), byte_at(bytes, at + 1), byte_at(bytes, at + 2));
        }
    }

    QImage image(h.width, h.height, QImage::Format_RGB32);
    if (image.isNull()) {
        return {};
    }
    image.fill(qRgb(0, 0, 0));

    const auto plane_bytes = static_cast<std::size_t>(h.bytes_per_line);
    std::vector<std::uint8_t> line(plane_bytes * static_cast<std::size_t>(h.planes));
    PcxRle rle(bytes, pcx_header_size, data_end);
    for (int y = 0; y < h.height; ++y) {
        const bool complete = rle.read_line(line);
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < h.width; ++x) {
            const auto ux = static_cast<std::size_t>(x);
            if (truecolour) {
                out[x] = qRgb(line[ux], line[plane_bytes + ux], line[2 * plane_bytes + ux]);
            } else if (bpp == 1) {
                unsigned index = 0;
                for (std::size_t p = 0; p < static_cast<std::size_t>(h.planes); ++p) {
                    const unsigned bit = (line[p * plane_bytes + ux / 8] >> (7 - ux % 8)) & 1U;
                    index |= bit << p;
                }
                out[x] = palette[index];
            } else {
                // Packed pixels, most significant bits first.
                const auto bits = static_cast<std::size_t>(bpp);
                const std::size_t bit_pos = ux * bits;
                const unsigned shift = static_cast<unsigned>(8 - bits - bit_pos % 8);
                const unsigned mask = (1U << bits) - 1U;
                out[x] = palette[(line[bit_pos / 8] >> shift) & mask];
            }
        }
        if (!complete) {
            break; // cut short: keep what was decoded, the rest stays black
        }
    }
    return image;
}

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
