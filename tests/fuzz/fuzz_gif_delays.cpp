// SPDX-License-Identifier: GPL-3.0-or-later
// The GIF frame-delay reader on hostile files, and the whole GIF decode on the same bytes.
//
// The first input byte picks the signature put in front of the rest: "GIF89a", "GIF87a" or
// none, so that the fuzzer never wastes time on files the reader turns away at once.

#include "fuzz_picture_support.hpp"
#include "pictures/picture.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::size_t screen_header = 13; // signature, logical screen size, flags, two bytes
// The smallest image: its 0x2C, nine descriptor bytes, the LZW code size and the zero-length
// block that ends its data.
constexpr std::size_t smallest_image = 12;

// Each delay needs an image descriptor; all but the last must be complete, the last may be
// cut short after its first byte.
std::size_t most_images(std::size_t size) {
    return size <= screen_header ? 0 : (size - screen_header - 1) / smallest_image + 1;
}

bool is_prefix(const std::vector<int>& shorter, const std::vector<int>& longer) {
    return shorter.size() <= longer.size() &&
           std::equal(shorter.begin(), shorter.end(), longer.begin());
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zantiv::fuzz::silence_qt_messages();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    static constexpr std::array<std::string_view, 3> signatures{"GIF89a", "GIF87a", ""};
    std::string file(signatures[data[0] % signatures.size()]);
    file.append(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::string_view bytes = file;

    const std::vector<int> delays = zantiv::read_gif_delays(bytes);
    if (delays.size() > most_images(bytes.size())) {
        zantiv::fuzz::disagree("more delays than the file can hold images");
    }
    for (const int delay : delays) {
        // Hundredths of a second in 16 bits, given in milliseconds.
        if (delay < 0 || delay > 65535 * 10 || delay % 10 != 0) {
            zantiv::fuzz::disagree("a delay no GIF can declare");
        }
    }
    // A file cut short loses frames at its end, never changes the ones before the cut.
    const std::size_t cut = bytes.empty() ? 0 : data[size - 1] * bytes.size() / 256;
    if (!is_prefix(zantiv::read_gif_delays(bytes.substr(0, cut)), delays)) {
        zantiv::fuzz::disagree("a cut file reads other delays");
    }

    const zantiv::Picture picture = zantiv::decode_picture(bytes);
    zantiv::fuzz::check_picture(picture);
    if (zantiv::sniff_picture_format(bytes) != zantiv::PictureFormat::gif) {
        if (!picture.empty()) {
            zantiv::fuzz::disagree("a picture from bytes without a GIF signature");
        }
        return 0;
    }
    // Each frame plays for its own declared delay; frames the reader did not see get 0.
    for (std::size_t i = 0; i < picture.delays_ms.size(); ++i) {
        const int declared = i < delays.size() ? delays[i] : 0;
        if (picture.delays_ms[i] != declared) {
            zantiv::fuzz::disagree("a frame's delay is not the one its file declares");
        }
    }
    return 0;
}
