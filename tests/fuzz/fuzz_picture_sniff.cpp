// SPDX-License-Identifier: GPL-3.0-or-later
// The picture format sniffer against the signatures of the formats, checked one by one.

#include "fuzz_support.hpp"
#include "pictures/picture.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace {

using zantiv::PictureFormat;
using namespace std::string_view_literals;

struct Signature {
    std::string_view prefix;
    PictureFormat format;
};

// In the order they are tried; the first that matches wins.
constexpr std::array signatures{
    Signature{"\xFF\xD8\xFF"sv, PictureFormat::jpeg},
    Signature{"GIF87a"sv, PictureFormat::gif},
    Signature{"GIF89a"sv, PictureFormat::gif},
    Signature{"BM"sv, PictureFormat::bmp},
    Signature{"\x00\x00\x01\x00"sv, PictureFormat::ico},
    Signature{"\x00\x00\x02\x00"sv, PictureFormat::cur},
};

// A PCX file opens with 0x0A, a version (0, 2, 3, 4 or 5) and 1 for run-length encoding.
bool pcx_header(std::string_view bytes) {
    if (bytes[0] != '\x0A' || bytes[2] != '\x01') {
        return false;
    }
    for (const char version : "\x00\x02\x03\x04\x05"sv) {
        if (bytes[1] == version) {
            return true;
        }
    }
    return false;
}

PictureFormat expected_format(std::string_view bytes) {
    // Too short for any of the formats' headers to mean anything.
    if (bytes.size() < 6) {
        return PictureFormat::none;
    }
    for (const Signature& signature : signatures) {
        if (bytes.compare(0, signature.prefix.size(), signature.prefix) == 0) {
            return signature.format;
        }
    }
    return pcx_header(bytes) ? PictureFormat::pcx : PictureFormat::none;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const PictureFormat format = zantiv::sniff_picture_format(bytes);
    if (format != expected_format(bytes)) {
        zantiv::fuzz::print_bytes("bytes", bytes.substr(0, 16));
        zantiv::fuzz::disagree("sniff_picture_format");
    }
    // Only the first bytes decide: whatever follows the sixth byte changes nothing.
    if (size >= 6 && zantiv::sniff_picture_format(bytes.substr(0, 6)) != format) {
        zantiv::fuzz::disagree("the answer depends on more than the first six bytes");
    }
    return 0;
}
