// SPDX-License-Identifier: GPL-3.0-or-later
// The UTF-8 to GB18030 conversion (all or nothing) and the GB18030 to UTF-8 one for display.

#include "directory/encoding.hpp"

#include "tests/directory/case_names.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace zantiv {
namespace {

// Found by argument-dependent lookup for the case types of this namespace.
using zantiv::PrintTo;

using namespace std::string_literals;

struct ConversionCase {
    const char* name;
    std::string utf8;
    std::string expected; // GB18030 bytes; empty when the whole input is refused
};

const ConversionCase to_gb18030_cases[] = {
    {"empty", "", ""},
    {"ascii", "<li><a href=\"x\">", "<li><a href=\"x\">"},
    {"two_byte_chars", "直播", "\xD6\xB1\xB2\xA5"},
    {"live_marker", "<b>直播</b>", "<b>\xD6\xB1\xB2\xA5</b>"},
    {"end_marker", "*￥@（&%", "*\xA3\xA4@\xA3\xA8&%"},
    {"quote_macro", "#引号", "#\xD2\xFD\xBA\xC5"},
    {"euro", "€", "\xA2\xE3"},
    {"latin_in_gbk", "é", "\xA8\xA6"},
    // Characters outside GBK take GB18030's four-byte form.
    {"latin_four_bytes", "ÿß", "\x81\x30\x8B\x37\x81\x30\x89\x38"},
    {"emoji_four_bytes", "a😀b",
     "a\x94\x39\xFC\x36"
     "b"},
    {"cjk_extension_b", "𠀀", "\x95\x32\x82\x36"},
    {"replacement_char_itself", "\xEF\xBF\xBD", "\x84\x31\xA4\x37"},
    // All or nothing: one bad sequence anywhere empties the result.
    {"invalid_first_byte",
     "\xFF"
     "abc",
     ""},
    {"invalid_in_middle", "直播\x80直播", ""},
    {"invalid_near_end", std::string(1000, 'a') + "\xC3\x28" + "z", ""},
    {"stray_continuation_at_end", "abc\x80", ""},
    {"incomplete_at_end", "abc\xE7\x9B", ""},
    {"incomplete_four_byte_at_end", "abc\xF0\x9F\x98", ""},
    {"overlong_slash", "a\xC0\xAF", ""},
    {"overlong_three_byte", "a\xE0\x80\xAF", ""},
    {"surrogate",
     "a\xED\xA0\x80"
     "b",
     ""},
    {"beyond_unicode", "a\xF4\x90\x80\x80", ""},
    {"nul_is_converted", "a\0b"s, "a\0b"s},
};

class Utf8ToGb18030 : public testing::TestWithParam<ConversionCase> {};

TEST_P(Utf8ToGb18030, ConvertsAllOrNothing) {
    const ConversionCase& c = GetParam();
    EXPECT_EQ(utf8_to_gb18030(c.utf8), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, Utf8ToGb18030, testing::ValuesIn(to_gb18030_cases), CaseName());

TEST(Utf8ToGb18030, LargeInputConvertsWhole) {
    // Larger than any first guess of the output size when every character grows: two-byte
    // UTF-8 letters that become four-byte GB18030.
    std::string utf8;
    std::string expected;
    for (int i = 0; i < 50000; ++i) {
        utf8 += "é直a";
        expected += "\xA8\xA6\xD6\xB1"
                    "a";
    }
    for (int i = 0; i < 50000; ++i) {
        utf8 += "\xC3\xBF"; // ÿ, four bytes in GB18030
        expected += "\x81\x30\x8B\x37";
    }
    EXPECT_EQ(utf8_to_gb18030(utf8), expected);
    utf8.back() = 'x'; // the last two-byte sequence loses its continuation byte
    EXPECT_EQ(utf8_to_gb18030(utf8), "");
}

struct DisplayCase {
    const char* name;
    std::string gb18030;
    std::string expected;
};

const DisplayCase to_utf8_cases[] = {
    {"empty", "", ""},
    {"ascii", "abc", "abc"},
    {"two_byte", "\xD6\xB1\xB2\xA5", "直播"},
    {"four_byte", "\x94\x39\xFC\x36", "😀"},
    {"invalid_lead_alone",
     "a\xFF"
     "b",
     "a\xEF\xBF\xBD"
     "b"},
    // An ASCII byte after a bad lead byte is kept.
    {"lead_before_ascii", "a\x81 b", "a\xEF\xBF\xBD b"},
    {"lead_at_end", "ab\xD6", "ab\xEF\xBF\xBD"},
    {"cut_four_byte_at_end", "ab\x94\x39", "ab\xEF\xBF\xBD"},
    {"undecodable_then_valid", "\x80\xD6\xB1", "\xEF\xBF\xBD直"},
};

class Gb18030ToUtf8 : public testing::TestWithParam<DisplayCase> {};

TEST_P(Gb18030ToUtf8, ReplacesUndecodable) {
    const DisplayCase& c = GetParam();
    EXPECT_EQ(gb18030_to_utf8(c.gb18030), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, Gb18030ToUtf8, testing::ValuesIn(to_utf8_cases), CaseName());

TEST(Gb18030ToUtf8, RoundTripsEveryKindOfCharacter) {
    const std::string samples[] = {
        "",
        "plain ascii <b>text</b>",
        "英雄联盟 直播中",
        "€ é ÿ ß Ω Ж",
        "😀 𠀀 \xF4\x8F\xBF\xBF",
        "*￥@（&%",
        "mixed 直播 😀 é end",
    };
    for (const std::string& utf8 : samples) {
        SCOPED_TRACE(utf8);
        const Text text = utf8_to_gb18030(utf8);
        EXPECT_EQ(text.empty(), utf8.empty());
        EXPECT_EQ(gb18030_to_utf8(text), utf8);
    }
}

} // namespace
} // namespace zantiv
