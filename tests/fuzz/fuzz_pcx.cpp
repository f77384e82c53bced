// SPDX-License-Identifier: GPL-3.0-or-later
// The PCX decoder on hostile files: it must stay within the bytes it is given (the sanitizers
// watch that), accept exactly the headers it can draw, and size the picture from the header.
//
// The first input byte picks the mode. Odd: the rest is the file as it is. Even: the rest
// builds a header with a small picture and a layout the decoder knows, followed by run-length
// data and perhaps a trailing palette, so that the fuzzer spends its time in the pixel loops.

#include "fuzz_picture_support.hpp"
#include "pictures/picture.hpp"

#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace {

constexpr std::size_t header_size = 128;

int u16_at(std::string_view bytes, std::size_t at) {
    return static_cast<std::uint8_t>(bytes[at]) | (static_cast<std::uint8_t>(bytes[at + 1]) << 8);
}

void put_u16(std::string& bytes, std::size_t at, int value) {
    bytes[at] = static_cast<char>(value & 0xFF);
    bytes[at + 1] = static_cast<char>((value >> 8) & 0xFF);
}

struct Layout {
    int bits_per_pixel;
    int planes;
};

// What a PCX file may hold and this decoder draws: monochrome and EGA bit planes, packed
// 2, 4 and 8 bit pixels, and 24-bit colour as three 8-bit planes.
constexpr std::array<Layout, 8> drawable_layouts{
    {{1, 1}, {1, 2}, {1, 3}, {1, 4}, {2, 1}, {4, 1}, {8, 1}, {8, 3}}};

bool drawable(int bits_per_pixel, int planes) {
    for (const Layout& layout : drawable_layouts) {
        if (layout.bits_per_pixel == bits_per_pixel && layout.planes == planes) {
            return true;
        }
    }
    return false;
}

struct Header {
    bool accepted = false;
    long long width = 0;
    long long height = 0;
};

// Read from the header alone, with the field offsets of the format.
Header read_header(std::string_view bytes) {
    Header header;
    if (bytes.size() < header_size || bytes[0] != '\x0A' || bytes[2] != '\x01') {
        return header;
    }
    const int x_min = u16_at(bytes, 4);
    const int y_min = u16_at(bytes, 6);
    const int x_max = u16_at(bytes, 8);
    const int y_max = u16_at(bytes, 10);
    if (x_max < x_min || y_max < y_min) {
        return header;
    }
    header.width = x_max - x_min + 1;
    header.height = y_max - y_min + 1;
    const int bits_per_pixel = static_cast<std::uint8_t>(bytes[3]);
    const int planes = static_cast<std::uint8_t>(bytes[65]);
    const long long line_bytes = u16_at(bytes, 66);
    header.accepted = header.width * header.height <= zantiv::max_picture_pixels &&
                      drawable(bits_per_pixel, planes) &&
                      line_bytes * 8 >= header.width * bits_per_pixel;
    return header;
}

std::string build_file(FuzzedDataProvider& input) {
    std::string file(header_size, '\0');
    file[0] = '\x0A';
    file[1] = '\x05';
    file[2] = '\x01';
    Layout layout = input.PickValueInArray(drawable_layouts);
    if (input.ConsumeProbability<float>() < 0.05F) {
        layout = {input.ConsumeIntegral<std::uint8_t>(), input.ConsumeIntegral<std::uint8_t>()};
    }
    file[3] = static_cast<char>(layout.bits_per_pixel);
    file[65] = static_cast<char>(layout.planes);
    const int x_min = input.ConsumeIntegralInRange(0, 3);
    const int y_min = input.ConsumeIntegralInRange(0, 3);
    const int width = input.ConsumeIntegralInRange(1, 80);
    const int height = input.ConsumeIntegralInRange(1, 40);
    put_u16(file, 4, x_min);
    put_u16(file, 6, y_min);
    put_u16(file, 8, x_min + width - 1);
    put_u16(file, 10, y_min + height - 1);
    // Writers round a line up, usually to an even count; -1 makes a line too short.
    const int needed = (width * layout.bits_per_pixel + 7) / 8;
    put_u16(file, 66, needed + input.ConsumeIntegralInRange(-1, 3));
    const std::string palette16 = input.ConsumeBytesAsString(48);
    file.replace(16, palette16.size(), palette16);

    const bool vga_palette = input.ConsumeBool();
    file += input.ConsumeRandomLengthString(4096);
    if (vga_palette) {
        std::string palette = input.ConsumeBytesAsString(768);
        palette.resize(768, '\0');
        file += '\x0C';
        file += palette;
    }
    return file;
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
    std::string file;
    if (data[0] & 1U) {
        file.assign(reinterpret_cast<const char*>(data) + 1, size - 1);
    } else {
        FuzzedDataProvider input(data + 1, size - 1);
        file = build_file(input);
    }

    const QImage image = zantiv::decode_pcx(file);
    const Header header = read_header(file);
    if (image.isNull()) {
        // Only an allocation the system refuses may fail a header the decoder accepts.
        if (header.accepted && header.width * header.height <= 1'000'000) {
            zantiv::fuzz::print_bytes("header", std::string_view(file).substr(0, header_size));
            zantiv::fuzz::disagree("a drawable header was refused");
        }
        return 0;
    }
    if (!header.accepted) {
        zantiv::fuzz::print_bytes("header", std::string_view(file).substr(0, header_size));
        zantiv::fuzz::disagree("a header that cannot be drawn gave a picture");
    }
    if (image.width() != header.width || image.height() != header.height) {
        zantiv::fuzz::disagree("the picture is not the size its header declares");
    }
    if (static_cast<long long>(image.width()) * image.height() > zantiv::max_picture_pixels) {
        zantiv::fuzz::disagree("a picture beyond max_picture_pixels");
    }
    if (image.format() != QImage::Format_RGB32) {
        zantiv::fuzz::disagree("a picture with an alpha channel or a palette");
    }
    return 0;
}
