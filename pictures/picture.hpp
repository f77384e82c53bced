// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Pictures from downloaded bytes: format sniffing and decoding, off the GUI thread; long
// animations are decoded as they play, on a thread of their own.
// The one decoder entry point is decode_picture; the rest is exposed for tests and fuzzing.

#include "pictures/decode_budget.hpp"

#include <QByteArray>
#include <QImage>
#include <QMetaType>

#include <memory>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

namespace zantiv {

enum class PictureFormat { none, jpeg, gif, bmp, ico, cur, pcx };

// Decided from the first bytes alone; fewer than 6 bytes, PNG, HTML and the rest: none.
PictureFormat sniff_picture_format(std::string_view bytes);

// An animation is held decoded in full up to these; a longer one plays from a FrameStream.
inline constexpr std::size_t max_whole_animation_frames = 1000;
inline constexpr long long max_whole_animation_bytes = 64LL * 1024 * 1024;
// How far a FrameStream decodes ahead of the frame on show (always at least one frame).
inline constexpr std::size_t stream_lookahead_frames = 8;
inline constexpr long long stream_lookahead_bytes = 32LL * 1024 * 1024;

// The frames of an animation too long to hold decoded, decoded as it plays on a thread of its
// own, at most stream_lookahead_frames and stream_lookahead_bytes ahead of the frame on show.
// After the last frame it starts again from the first, for as long as it lives.
class FrameStream {
public:
    struct Frame {
        int index = 0; // 0-based position in the animation
        QImage image;
    };
    // `gif`: the whole file. Its first frame is on show already: the first frame delivered is
    // the second. `memory`: what the stream holds of the decode budget, for as long as it lives.
    explicit FrameStream(QByteArray gif, DecodeBudget::Reservation memory = {});
    // Stops the thread and waits for it: the frame it is decoding is given up within a few KiB
    // of input, but setting up a frame near the pixel limit alone takes milliseconds, and the
    // frames go back to the system: let the last reference go off the GUI thread.
    ~FrameStream();
    FrameStream(const FrameStream&) = delete;
    FrameStream& operator=(const FrameStream&) = delete;

    // The next frame in order, if it has been decoded; never waits for decoding.
    std::optional<Frame> take();
    // True once no frame will come any more (a frame could not be decoded, or the thread could
    // not start); the animation then stays on the frame on show.
    bool ended() const;

private:
    struct State;
    std::shared_ptr<State> state_;
    std::thread thread_;
};

struct Picture {
    // Every frame; for an animation played from `stream`, the frame on show only.
    std::vector<QImage> frames;
    std::vector<int> delays_ms; // one per frame of the animation (all of them, also streamed)
    // Set when the animation is too long to hold decoded; its frames come from here as it plays.
    std::shared_ptr<FrameStream> stream;
    // A still picture already scaled to the box that will stretch it, in device pixels and in
    // paint_format, so that painting it is a plain copy; null when not prepared. Area-averaged
    // scaling of a full HD frame takes 10-20 ms, too long for the GUI thread.
    QImage fitted;
    bool empty() const { return frames.empty(); }
    bool animated() const { return stream || frames.size() > 1; }
};

// Largest width x height accepted before decoding; a picture declaring more is refused.
inline constexpr long long max_picture_pixels = 40LL * 1000 * 1000;

// Any thread. Empty when the bytes are no picture the boxes show, cannot be decoded, or
// declare a size beyond max_picture_pixels. Before a pixel is decoded, the memory the decode
// will hold (from the size the header declares) is taken from `budget`, waiting for it (in the
// order `request` gives) if other decodes hold it; a picture that cannot get it is empty too. It
// is given back when the call returns, except what a streamed animation keeps for its decoding
// thread. Once the request's stop is asked for, the decode gives up at its next step (before it
// starts, while it waits for the budget, between the frames of a GIF) and the picture is empty.
Picture decode_picture(std::string_view bytes, DecodeBudget& budget = process_decode_budget(),
                       const DecodeRequest& request = {});

// The pixel format that frames are kept in: what a window's backing store holds on an X11 screen
// of depth 24 (RGB32), so that an opaque picture drawn unscaled is a plain copy; a picture with
// transparency stays premultiplied ARGB, which such a store blends fastest.
QImage::Format paint_format(const QImage& image);

// The size in device pixels of a box of `box_size` on a screen of `device_pixel_ratio`, as Qt
// sizes the box's share of the backing store.
QSize device_size(QSize box_size, qreal device_pixel_ratio);

// `frame` scaled (area-averaged) over the whole device size of a box of `box_size`, in
// paint_format, carrying `device_pixel_ratio` so that it paints at the box's logical size.
QImage fitted_image(const QImage& frame, QSize box_size, qreal device_pixel_ratio);

// Any thread: prepares `fitted` for a box of `box_size` (logical pixels, on a screen of
// `device_pixel_ratio`) that stretches its picture, exactly as the box would scale it itself.
// Animated and empty pictures are left as they are.
void fit_picture(Picture& picture, QSize box_size, qreal device_pixel_ratio = 1.0);

// A bounds-checked PCX decoder (1, 2, 4, 8 bits with palette, 24 bits as three planes).
QImage decode_pcx(std::string_view bytes);

// The raw frame delays of a GIF in milliseconds, in frame order, read from each Graphic
// Control Extension (a frame without one gets 0). Qt rounds 0 up to 100 ms; we must not.
std::vector<int> read_gif_delays(std::string_view bytes);

} // namespace zantiv

Q_DECLARE_METATYPE(zantiv::Picture)
