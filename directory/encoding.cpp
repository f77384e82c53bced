// SPDX-License-Identifier: GPL-3.0-or-later
#include "directory/encoding.hpp"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <memory>
#include <type_traits>

namespace zantiv {

namespace {

struct IconvCloser {
    void operator()(iconv_t cd) const { iconv_close(cd); }
};
using Converter = std::unique_ptr<std::remove_pointer_t<iconv_t>, IconvCloser>;

Converter open_converter(const char* to, const char* from) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        return nullptr;
    }
    return Converter(cd);
}

// GB18030's own form of U+FFFD, and UTF-8's.
constexpr std::string_view gb18030_replacement = "\x84\x31\xA4\x37";
constexpr std::string_view utf8_replacement = "\xEF\xBF\xBD";

// The length of the well-formed UTF-8 sequence at the start of `bytes`, or 0 when there is none
// (overlong forms, surrogates and values above U+10FFFF are not well-formed).
std::size_t utf8_sequence_length(std::string_view bytes) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const auto continuation = [&](std::size_t i) {
        return i < bytes.size() && (byte(i) & 0xC0) == 0x80;
    };
    if (bytes.empty()) {
        return 0;
    }
    const unsigned char lead = byte(0);
    if (lead < 0x80) {
        return 1;
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
        return continuation(1) ? 2 : 0;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        if (!continuation(1) || !continuation(2)) {
            return 0;
        }
        const unsigned char second = byte(1);
        const bool overlong = lead == 0xE0 && second < 0xA0;
        const bool surrogate = lead == 0xED && second >= 0xA0;
        return overlong || surrogate ? 0 : 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        if (!continuation(1) || !continuation(2) || !continuation(3)) {
            return 0;
        }
        const unsigned char second = byte(1);
        const bool overlong = lead == 0xF0 && second < 0x90;
        const bool too_large = lead == 0xF4 && second >= 0x90;
        return overlong || too_large ? 0 : 4;
    }
    return 0;
}

// How many bytes of an undecodable GB18030 sequence to show as one U+FFFD. An ASCII byte
// after a bad lead byte is kept, so that markup next to a damaged character stays readable.
std::size_t undecodable_gb18030_length(std::string_view bytes) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const auto lead = [&](std::size_t i) { return byte(i) >= 0x81 && byte(i) <= 0xFE; };
    const auto digit = [&](std::size_t i) { return byte(i) >= 0x30 && byte(i) <= 0x39; };
    if (bytes.size() < 2 || !lead(0)) {
        return 1;
    }
    if (digit(1)) {
        return bytes.size() >= 4 && lead(2) && digit(3) ? 4 : 1;
    }
    return byte(1) >= 0x80 ? 2 : 1;
}

// A growable output buffer for iconv: `out`/`left` always describe the unused tail.
class OutputBuffer {
public:
    explicit OutputBuffer(std::size_t capacity) : bytes_(capacity, '\0') { reset_tail(0); }

    char** out() { return &out_; }
    std::size_t* left() { return &left_; }

    void ensure(std::size_t more) {
        if (left_ < more) {
            const std::size_t used = this->used();
            bytes_.resize(bytes_.size() + std::max(more, bytes_.size() / 2) + 16);
            reset_tail(used);
        }
    }

    void append(std::string_view piece) {
        ensure(piece.size());
        std::copy(piece.begin(), piece.end(), out_);
        out_ += piece.size();
        left_ -= piece.size();
    }

    std::string take() && {
        bytes_.resize(used());
        return std::move(bytes_);
    }

private:
    std::size_t used() const { return static_cast<std::size_t>(out_ - bytes_.data()); }
    void reset_tail(std::size_t used) {
        out_ = bytes_.data() + used;
        left_ = bytes_.size() - used;
    }

    std::string bytes_;
    char* out_ = nullptr;
    std::size_t left_ = 0;
};

// Runs iconv over the whole input in one pass. `on_error` is called with the unconverted rest
// of the input and errno; it returns how many bytes it consumed (after writing its own
// substitute to the buffer), or 0 to give up, which makes the whole result empty.
template <typename OnError>
std::string convert(const char* to, const char* from, std::string_view input,
                    std::size_t initial_capacity, OnError on_error) {
    if (input.empty()) {
        return {};
    }
    const Converter converter = open_converter(to, from);
    if (!converter) {
        return {};
    }
    OutputBuffer output(initial_capacity);
    // iconv's prototype is not const-correct; it only reads the input.
    char* in = const_cast<char*>(input.data());
    std::size_t in_left = input.size();
    while (in_left > 0) {
        const std::size_t result =
            iconv(converter.get(), &in, &in_left, output.out(), output.left());
        if (result != static_cast<std::size_t>(-1)) {
            break;
        }
        const int error = errno;
        if (error == E2BIG) {
            // Nothing converts to more than twice its UTF-8 or GB18030 length, but the
            // substitutes may be longer, so grow by what is left rather than trust a bound.
            output.ensure(in_left * 2 + 16);
            continue;
        }
        const std::size_t consumed = on_error(std::string_view(in, in_left), error, output);
        if (consumed == 0) {
            return {};
        }
        in += consumed;
        in_left -= consumed;
    }
    return std::move(output).take();
}

} // namespace

Text utf8_to_gb18030(std::string_view utf8) {
    // GB18030 never needs more bytes than UTF-8 except for a few Latin, Greek and Cyrillic
    // letters, so the input's size usually holds the whole output; the spare bytes let the
    // directory parser append its end marker without moving a large page.
    return convert("GB18030", "UTF-8", utf8, utf8.size() + 16,
                   [](std::string_view rest, int error, OutputBuffer& output) -> std::size_t {
                       if (error != EILSEQ) {
                           return 0; // EINVAL: the input ends inside a sequence
                       }
                       // EILSEQ is also what iconv says for a well-formed character that the
                       // target cannot hold; only that one becomes a replacement character.
                       const std::size_t length = utf8_sequence_length(rest);
                       if (length == 0) {
                           return 0;
                       }
                       output.append(gb18030_replacement);
                       return length;
                   });
}

std::string gb18030_to_utf8(std::string_view text) {
    return convert("UTF-8", "GB18030", text, text.size() + text.size() / 2 + 16,
                   [](std::string_view rest, int error, OutputBuffer& output) -> std::size_t {
                       output.append(utf8_replacement);
                       // EINVAL: a sequence cut off by the end of the text.
                       return error == EINVAL ? rest.size() : undecodable_gb18030_length(rest);
                   });
}

} // namespace zantiv
