// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A plain model of the text operations, written straight from their rules with no attention to
// speed: one unit at a time, one byte compared at a time. The real operations search with
// memmem and check unit starts afterwards; tests and fuzzers compare the two.

#include <string>
#include <string_view>
#include <vector>

namespace zantiv::reference {

// A byte of 0x80 or above is taken as the lead of a two-byte unit when find, replace and split
// step through text.
inline bool high(char byte) {
    return static_cast<unsigned char>(byte) >= 0x80;
}

// Only ASCII A–Z fold, by adding 32 ('A' 65 becomes 'a' 97), so bytes of 0x80 and above always
// compare exactly.
inline bool same_byte(char a, char b, bool case_insensitive) {
    if (!case_insensitive) {
        return a == b;
    }
    const auto lower = [](char c) {
        return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
    };
    return lower(a) == lower(b);
}

// 1-based; -1 when nothing is found.
inline long long find(std::string_view text, std::string_view needle, long long start,
                      bool case_insensitive) {
    const auto length = static_cast<long long>(text.size());
    const auto needle_length = static_cast<long long>(needle.size());
    // Starts below 1 count as 1, and a start past the end finds nothing, even for an empty needle.
    long long p = start <= 1 ? 1 : start;
    if (p > length) {
        return -1;
    }
    // The needle must fit in the bytes left from p. An empty needle matches at once at p.
    while (length - p + 1 >= needle_length) {
        bool match = true;
        for (long long i = 0; i < needle_length; ++i) {
            if (!same_byte(text[static_cast<std::size_t>(p - 1 + i)],
                           needle[static_cast<std::size_t>(i)], case_insensitive)) {
                match = false;
                break;
            }
        }
        if (match) {
            return p;
        }
        // Steps over a whole unit, so a match never begins on a trail byte. For text 81 'd' 'x'
        // and needle "dx": no match at 1, the high byte moves p to 3, one byte remains, and the
        // result is -1.
        p += high(text[static_cast<std::size_t>(p - 1)]) ? 2 : 1;
        if (p > length) {
            return -1;
        }
    }
    return -1;
}

// Positions are 1-based, and a count running past the end is cut short: mid("abc", 2, 5) is "bc".
inline std::string mid(std::string_view text, long long start, long long count) {
    const auto length = static_cast<long long>(text.size());
    if (start < 1 || start > length || count <= 0) {
        return {};
    }
    std::string result;
    for (long long i = start; i <= length && i < start + count; ++i) {
        result += text[static_cast<std::size_t>(i - 1)];
    }
    return result;
}

inline std::string replace(std::string_view text, std::string_view search,
                           std::string_view replacement) {
    if (text.empty() || search.empty()) {
        return std::string(text);
    }
    std::string result;
    std::size_t p = 0;
    while (p < text.size()) {
        // A tail shorter than search is copied unchanged.
        if (text.size() - p < search.size()) {
            result += text.substr(p);
            break;
        }
        if (text.substr(p, search.size()) == search) {
            result += replacement;
            p += search.size();
            continue;
        }
        // A high byte in the last position is copied alone, because no trail byte follows it.
        const std::size_t unit = high(text[p]) && p + 1 < text.size() ? 2 : 1;
        result += text.substr(p, unit);
        p += unit;
    }
    return result;
}

// A leading or doubled separator gives empty pieces, but a trailing one adds none: "a,,b," split
// at "," is "a", "", "b".
inline std::vector<std::string> split(std::string_view text, std::string_view separator) {
    std::vector<std::string> pieces;
    if (text.empty()) {
        return pieces;
    }
    if (separator.empty()) {
        pieces.emplace_back(text);
        return pieces;
    }
    std::size_t piece_start = 0;
    std::size_t p = 0;
    while (p < text.size() && text.size() - p >= separator.size()) {
        if (text.substr(p, separator.size()) == separator) {
            pieces.emplace_back(text.substr(piece_start, p - piece_start));
            p += separator.size();
            piece_start = p;
            continue;
        }
        p += high(text[p]) ? 2 : 1;
    }
    if (piece_start < text.size()) {
        pieces.emplace_back(text.substr(piece_start));
    }
    return pieces;
}

inline std::string between(std::string_view text, std::string_view left, std::string_view right,
                           long long start, bool case_insensitive) {
    // Both delimiters have this macro replaced by a double quote before searching.
    const std::string quote_macro = "#\xD2\xFD\xBA\xC5";
    const std::string l = replace(left, quote_macro, "\"");
    const std::string r = replace(right, quote_macro, "\"");
    long long a = find(text, l, start, case_insensitive);
    if (a == -1) {
        return {};
    }
    // The search for right begins just after left: between("a[bc]d", "[", "]", 1, false) gives a =
    // 3 and b = 5, so mid returns "bc".
    a += static_cast<long long>(l.size());
    const long long b = find(text, r, a, case_insensitive);
    if (b == -1) {
        return {};
    }
    // When right directly follows left, the count is 0 and the result is empty.
    return mid(text, a, b - a);
}

} // namespace zantiv::reference
