// SPDX-License-Identifier: GPL-3.0-or-later
// The one picture decoder entry point on arbitrary bytes.
//
// The first input byte picks a signature put in front of the rest, so that every decoder
// behind the sniffer sees a share of the inputs, or none at all.

#include "fuzz_picture_support.hpp"
#include "pictures/picture.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace {

using namespace std::string_view_literals;

constexpr std::array signatures{
    ""sv,                 // as it comes
    "\xFF\xD8\xFF\xE0"sv, // JPEG (JFIF)
    "\xFF\xD8\xFF\xDB"sv, // JPEG without an application marker
    "GIF89a"sv,
    "GIF87a"sv,
    "BM"sv,
    "\x00\x00\x01\x00"sv,  // ICO
    "\x00\x00\x02\x00"sv,  // CUR
    "\x0A\x05\x01"sv,      // PCX
    "\x89PNG\r\n\x1A\n"sv, // a PNG, which the boxes do not show
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zantiv::fuzz::silence_qt_messages();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    std::string file(signatures[data[0] % signatures.size()]);
    file.append(reinterpret_cast<const char*>(data) + 1, size - 1);

    const zantiv::Picture picture = zantiv::decode_picture(file);
    zantiv::fuzz::check_picture(picture);
    if (!picture.empty() && zantiv::sniff_picture_format(file) == zantiv::PictureFormat::none) {
        zantiv::fuzz::disagree("a picture from bytes that are no format the boxes show");
    }
    if (picture.frames.size() > 1 &&
        zantiv::sniff_picture_format(file) != zantiv::PictureFormat::gif) {
        zantiv::fuzz::disagree("frames from a picture that cannot animate");
    }
    return 0;
}
