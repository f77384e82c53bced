// SPDX-License-Identifier: GPL-3.0-or-later
#include "directory/text.hpp"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zantiv {

namespace {

constexpr std::size_t not_found = std::string_view::npos;

// "#引号" in GBK; inside a marker it stands for one double quote.
constexpr std::string_view quote_macro = "#\xD2\xFD\xBA\xC5";

bool starts_unit_pair(char byte) {
    return static_cast<unsigned char>(byte) >= 0x80;
}

char fold_ascii_case(char byte) {
    return (byte >= 'A' && byte <= 'Z') ? static_cast<char>(byte - 'A' + 'a') : byte;
}

// Whether the 0-based offset `candidate` starts a unit, given that `boundary` (<= candidate)
// does. Any byte below 0x80 ends a unit whether it is a unit of its own or the second byte of a
// pair, so the byte after it always starts one; from there up to the candidate every byte is
// 0x80 or above, and those come in pairs. Only that run of high bytes is looked at, which keeps
// a search linear however many false candidates it meets.
bool starts_unit(const char* base, std::size_t boundary, std::size_t candidate) {
    std::size_t run_start = candidate;
    while (run_start > boundary && starts_unit_pair(base[run_start - 1])) {
        --run_start;
    }
    return (candidate - run_start) % 2 == 0;
}

// The offset of the first occurrence of a non-empty needle in `size` bytes at `haystack`,
// ignoring units. Pages are tens of megabytes and are searched many times, so the candidates
// are found sixteen at a time by comparing the needle's first and last bytes together, which
// rules out nearly every position in HTML without per-call set-up; memmem takes the tail.
std::size_t search_bytes(const char* haystack, std::size_t size, std::string_view needle) {
    const std::size_t length = needle.size();
    if (size < length) {
        return not_found;
    }
    if (length == 1) {
        const void* hit = std::memchr(haystack, needle.front(), size);
        return hit == nullptr ? not_found
                              : static_cast<std::size_t>(static_cast<const char*>(hit) - haystack);
    }
    std::size_t at = 0;
#if defined(__SSE2__)
    const __m128i first = _mm_set1_epi8(needle.front());
    const __m128i last = _mm_set1_epi8(needle.back());
    for (; at + 16 + length - 1 <= size; at += 16) {
        const __m128i firsts = _mm_loadu_si128(reinterpret_cast<const __m128i*>(haystack + at));
        const __m128i lasts =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(haystack + at + length - 1));
        auto candidates = static_cast<unsigned>(_mm_movemask_epi8(
            _mm_and_si128(_mm_cmpeq_epi8(firsts, first), _mm_cmpeq_epi8(lasts, last))));
        while (candidates != 0) {
            const auto offset = static_cast<std::size_t>(__builtin_ctz(candidates));
            if (std::memcmp(haystack + at + offset + 1, needle.data() + 1, length - 2) == 0) {
                return at + offset;
            }
            candidates &= candidates - 1;
        }
    }
#endif
    const void* hit = ::memmem(haystack + at, size - at, needle.data(), length);
    return hit == nullptr ? not_found
                          : static_cast<std::size_t>(static_cast<const char*>(hit) - haystack);
}

// The unit scan for an exact needle. Candidates are found at full speed, ignoring units; a
// candidate that turns out to be the second byte of a pair is skipped together with its pair.
// Units are counted from `from`, and the result is a 0-based offset.
std::size_t find_exact(std::string_view text, std::string_view needle, std::size_t from) {
    const std::size_t size = text.size();
    const char* base = text.data();
    std::size_t boundary = from;
    while (size - boundary >= needle.size()) {
        const std::size_t hit = search_bytes(base + boundary, size - boundary, needle);
        if (hit == not_found) {
            return not_found;
        }
        const std::size_t candidate = boundary + hit;
        if (starts_unit(base, boundary, candidate)) {
            return candidate;
        }
        boundary = candidate + 1;
    }
    return not_found;
}
std::size_t find_folded(std::string_view text, std::string_view needle, std::size_t from) {
    const std::size_t size = text.size();
    for (std::size_t at = from; at < size && size - at >= needle.size();
         at += starts_unit_pair(text[at]) ? 2 : 1) {
        const bool match =
            std::equal(needle.begin(), needle.end(), text.begin() + at,
                       [](char a, char b) { return fold_ascii_case(a) == fold_ascii_case(b); });
        if (match) {
            return at;
        }
    }
    return not_found;
}

// The 0-based offset of the first match at or after the 0-based offset `from`.
std::size_t find_from(std::string_view text, std::string_view needle, std::size_t from,
                      bool case_insensitive) {
    // No position lies beyond the last byte; this also makes the empty text find nothing,
    // not even the empty needle.
    if (from >= text.size()) {
        return not_found;
    }
    if (needle.empty()) {
        return from;
    }
    return case_insensitive ? find_folded(text, needle, from) : find_exact(text, needle, from);
}

// 1-based start positions of 1 or less mean the first byte.
std::size_t offset_of(int start) {
    return start <= 1 ? 0 : static_cast<std::size_t>(start) - 1;
}

// The marker itself when it holds no quote macro, which is the case for every marker of the
// program; otherwise the expanded copy kept in `storage`.
std::string_view expand_quote_macro(std::string_view marker, std::string& storage) {
    if (marker.find('#') == std::string_view::npos) {
        return marker;
    }
    storage = text_replace(marker, quote_macro, "\"");
    return storage;
}

template <typename Piece>
std::vector<Piece> split_into(std::string_view text, std::string_view separator) {
    std::vector<Piece> pieces;
    if (text.empty()) {
        return pieces;
    }
    if (separator.empty()) {
        pieces.emplace_back(text);
        return pieces;
    }
    std::size_t piece_start = 0;
    for (;;) {
        const std::size_t at = find_from(text, separator, piece_start, false);
        if (at == not_found) {
            break;
        }
        pieces.emplace_back(text.substr(piece_start, at - piece_start));
        piece_start = at + separator.size();
    }
    if (piece_start < text.size()) {
        pieces.emplace_back(text.substr(piece_start));
    }
    return pieces;
}

} // namespace

int text_length(std::string_view text) {
    return static_cast<int>(text.size());
}

int text_find(std::string_view text, std::string_view needle, int start, bool case_insensitive) {
    const std::size_t at = find_from(text, needle, offset_of(start), case_insensitive);
    return at == not_found ? -1 : static_cast<int>(at) + 1;
}

Text text_mid(std::string_view text, int start, int count) {
    if (start < 1 || static_cast<std::size_t>(start) > text.size() || count <= 0) {
        return {};
    }
    return Text(text.substr(static_cast<std::size_t>(start) - 1, static_cast<std::size_t>(count)));
}

Text text_replace(std::string_view text, std::string_view search, std::string_view replacement) {
    if (text.empty() || search.empty()) {
        return Text(text);
    }
    Text result;
    result.reserve(text.size());
    std::size_t done = 0;
    for (;;) {
        const std::size_t at = find_from(text, search, done, false);
        if (at == not_found) {
            break;
        }
        result.append(text.substr(done, at - done));
        result.append(replacement);
        done = at + search.size();
    }
    result.append(text.substr(std::min(done, text.size())));
    return result;
}

TextList text_split(std::string_view text, std::string_view separator) {
    return split_into<Text>(text, separator);
}

std::vector<std::string_view> text_split_views(std::string_view text, std::string_view separator) {
    return split_into<std::string_view>(text, separator);
}

Text text_join(std::initializer_list<std::string_view> parts) {
    std::size_t size = 0;
    for (const std::string_view part : parts) {
        size += part.size();
    }
    Text result;
    result.reserve(size);
    for (const std::string_view part : parts) {
        result.append(part);
    }
    return result;
}

Text number_to_text(long long number) {
    return std::to_string(number);
}

Text bytes_to_text(std::string_view bytes) {
    return Text(bytes.substr(0, bytes.find('\0')));
}

Bytes text_to_bytes(std::string_view text) {
    return Bytes(text);
}

std::string_view text_between_view(std::string_view text, std::string_view left,
                                   std::string_view right, int start, bool case_insensitive) {
    std::string left_storage;
    std::string right_storage;
    const std::string_view left_marker = expand_quote_macro(left, left_storage);
    const std::string_view right_marker = expand_quote_macro(right, right_storage);

    std::size_t value_start = find_from(text, left_marker, offset_of(start), case_insensitive);
    if (value_start == not_found) {
        return {};
    }
    value_start += left_marker.size();
    // The right marker's units are counted afresh from the first byte after the left marker.
    const std::size_t value_end = find_from(text, right_marker, value_start, case_insensitive);
    if (value_end == not_found) {
        return {};
    }
    return text.substr(value_start, value_end - value_start);
}

Text text_between(std::string_view text, std::string_view left, std::string_view right, int start,
                  bool case_insensitive) {
    return Text(text_between_view(text, left, right, start, case_insensitive));
}

} // namespace zantiv
