#pragma once
// Pictures from downloaded bytes: format sniffing and decoding, off the GUI thread.
// The one decoder entry point is decode_picture; the rest is exposed for tests and fuzzing.

#include <QImage>
#include <QMetaType>

#include <string_view>
#include <vector>

namespace zantiv {

enum class PictureFormat { none, jpeg, gif, bmp, ico, cur, pcx };

// Decided from the first bytes alone; fewer than 6 bytes, PNG, HTML and the rest: none.
PictureFormat sniff_picture_format(std::string_view bytes);

struct Picture {
    std::vector<QImage> frames;
    std::vector<int> delays_ms; // one per frame; meaningful when there is more than one frame
    // A still picture already scaled to the box that will stretch it; null when not prepared.
    // Area-averaged scaling of a full HD frame takes 10-20 ms, too long for the GUI thread.
    QImage fitted;
    bool empty() const { return frames.empty(); }
};

// Largest width x height accepted before decoding; a picture declaring more is refused.
inline constexpr long long max_picture_pixels = 40LL * 1000 * 1000;

// Any thread. Empty when the bytes are no picture the boxes show, cannot be decoded, or
// declare a size beyond max_picture_pixels.
Picture decode_picture(std::string_view bytes);

// Any thread: prepares `fitted` for a box of `box_size` that stretches its picture, exactly as
// the box would scale it itself. Animated and empty pictures are left as they are.
void fit_picture(Picture& picture, QSize box_size);

// A bounds-checked PCX decoder (1, 2, 4, 8 bits with palette, 24 bits as three planes).
QImage decode_pcx(std::string_view bytes);

// The raw frame delays of a GIF in milliseconds, in frame order, read from each Graphic
// Control Extension (a frame without one gets 0). Qt rounds 0 up to 100 ms; we must not.
std::vector<int> read_gif_delays(std::string_view bytes);

} // namespace zantiv

Q_DECLARE_METATYPE(zantiv::Picture)
