// SPDX-License-Identifier: GPL-3.0-or-later
// Writes the loading animation, loading.gif: a 16 x 16 ring of eight dots on black in which a
// white dot turns clockwise and three fading grey dots trail it, eight frames, each with a
// delay of 0 (the picture box plays that as 50 ms).
//
// giflib writes exactly what is asked for: a 256-grey palette, a transparent index that no
// pixel uses and a delay of 0. Image tools tend to reduce the greys or drop the unused
// transparent colour. Run: zantiv_make_loading_gif path/to/loading.gif

#include <gif_lib.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <memory>
#include <vector>

namespace {

constexpr int side = 16;
constexpr int frame_count = 8;
// Top-left corners of the dots, clockwise from the top.
constexpr std::array<std::array<int, 2>, 8> dot_corners{
    {{6, 0}, {10, 2}, {12, 6}, {10, 10}, {6, 12}, {2, 10}, {0, 6}, {2, 2}}};
constexpr int first_white_dot = 6; // the left dot
// Grey levels of the white dot and the three trailing it: inner 2 x 2, edges, corners.
constexpr std::array<std::array<int, 3>, 4> dot_levels{
    {{255, 192, 85}, {191, 144, 64}, {127, 96, 42}, {63, 47, 21}}};
// A palette entry (grey 1) that no pixel uses, declared transparent.
constexpr int transparent_index = 1;

using Frame = std::array<GifPixelType, side * side>;

Frame make_frame(int frame) {
    Frame pixels{};
    const int white = (first_white_dot + frame) % 8;
    for (int trail = 0; trail < 4; ++trail) {
        // Dots behind the white one lie counter-clockwise from it.
        const auto& corner = dot_corners[static_cast<std::size_t>((white - trail + 8) % 8)];
        const auto& levels = dot_levels[static_cast<std::size_t>(trail)];
        for (int dy = 0; dy < 4; ++dy) {
            for (int dx = 0; dx < 4; ++dx) {
                const int outer = (dx == 0 || dx == 3) + (dy == 0 || dy == 3);
                const int level = levels[static_cast<std::size_t>(outer)];
                pixels[static_cast<std::size_t>((corner[1] + dy) * side + corner[0] + dx)] =
                    static_cast<GifPixelType>(level);
            }
        }
    }
    return pixels;
}

int append_bytes(GifFileType* gif, const GifByteType* data, int length) {
    auto* out = static_cast<std::vector<GifByteType>*>(gif->UserData);
    out->insert(out->end(), data, data + length);
    return length;
}

struct GifCloser {
    void operator()(GifFileType* gif) const { EGifCloseFile(gif, nullptr); }
};
struct ColourMapFreer {
    void operator()(ColorMapObject* map) const { GifFreeMapObject(map); }
};

bool write_gif(std::vector<GifByteType>& out) {
    int error = 0;
    std::unique_ptr<GifFileType, GifCloser> gif(EGifOpen(&out, append_bytes, &error));
    if (!gif) {
        return false;
    }
    std::array<GifColorType, 256> greys{};
    for (std::size_t i = 0; i < greys.size(); ++i) {
        const auto level = static_cast<GifByteType>(i);
        greys[i] = GifColorType{level, level, level};
    }
    const std::unique_ptr<ColorMapObject, ColourMapFreer> palette(
        GifMakeMapObject(256, greys.data()));
    if (!palette) {
        return false;
    }
    EGifSetGifVersion(gif.get(), true);
    if (EGifPutScreenDesc(gif.get(), side, side, 8, 0, palette.get()) != GIF_OK) {
        return false;
    }
    // Loop forever in other viewers too.
    const std::array<GifByteType, 11> netscape{'N', 'E', 'T', 'S', 'C', 'A',
                                               'P', 'E', '2', '.', '0'};
    const std::array<GifByteType, 3> loop_forever{1, 0, 0};
    if (EGifPutExtensionLeader(gif.get(), APPLICATION_EXT_FUNC_CODE) != GIF_OK ||
        EGifPutExtensionBlock(gif.get(), 11, netscape.data()) != GIF_OK ||
        EGifPutExtensionBlock(gif.get(), 3, loop_forever.data()) != GIF_OK ||
        EGifPutExtensionTrailer(gif.get()) != GIF_OK) {
        return false;
    }
    for (int frame = 0; frame < frame_count; ++frame) {
        // Disposal "leave in place", transparent colour flag set, delay 0.
        const std::array<GifByteType, 4> control{(1 << 2) | 1, 0, 0, transparent_index};
        if (EGifPutExtension(gif.get(), GRAPHICS_EXT_FUNC_CODE, 4, control.data()) != GIF_OK ||
            EGifPutImageDesc(gif.get(), 0, 0, side, side, false, nullptr) != GIF_OK) {
            return false;
        }
        Frame pixels = make_frame(frame);
        if (EGifPutLine(gif.get(), pixels.data(), side * side) != GIF_OK) {
            return false;
        }
    }
    return EGifCloseFile(gif.release(), &error) == GIF_OK;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.gif\n", argv[0]);
        return 2;
    }
    std::vector<GifByteType> bytes;
    if (!write_gif(bytes)) {
        std::fprintf(stderr, "could not encode the animation\n");
        return 1;
    }
    std::ofstream file(argv[1], std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    file.close();
    if (!file) {
        std::fprintf(stderr, "could not write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
