// SPDX-License-Identifier: GPL-3.0-or-later
// The text operations and text_between: their edge rules and the unit rule in each of them.
// GBK bytes are written as escapes; a hex escape swallows every hex digit after it, so
// literals are split ("\xD6" "BC") wherever a letter a-f or a digit follows.

#include "directory/text.hpp"
#include "text_reference.hpp"

#include "tests/directory/case_names.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace zantiv {
namespace {

// Found by argument-dependent lookup for the case types of this namespace.
using zantiv::PrintTo;

// "#引号"
const std::string quote_macro = "#\xD2\xFD\xBA\xC5";

struct FindCase {
    const char* name;
    std::string text;
    std::string needle;
    int start;
    bool case_insensitive;
    int expected;
};

const FindCase find_cases[] = {
    {"first_match", "abcb", "b", 1, false, 2},
    {"start_skips_earlier_match", "abcb", "b", 3, false, 4},
    {"start_zero_is_whole_text", "abcb", "a", 0, false, 1},
    {"start_one_is_whole_text", "abcb", "a", 1, false, 1},
    {"negative_start_is_whole_text", "abcb", "a", -5, false, 1},
    {"start_at_last_byte", "abcb", "b", 4, false, 4},
    {"start_past_end_even_if_earlier_match", "abcb", "b", 5, false, -1},
    {"start_far_past_end", "abcb", "b", INT_MAX, false, -1},
    {"missing", "abcb", "x", 1, false, -1},
    {"needle_longer_than_text", "ab", "abc", 1, false, -1},
    {"match_at_very_end", "xxab", "ab", 1, false, 3},
    {"empty_needle", "abc", "", 1, false, 1},
    {"empty_needle_from_start", "abc", "", 3, false, 3},
    {"empty_needle_past_end", "abc", "", 4, false, -1},
    {"empty_text_empty_needle", "", "", 1, false, -1},
    {"empty_text", "", "a", 0, false, -1},
    // The unit rule: 42 43 occur, but 42 is the second byte of D6 42.
    {"second_byte_never_matches",
     "\xD6"
     "BC",
     "BC", 1, false, -1},
    {"second_byte_then_real_match",
     "\xD6"
     "BxB",
     "B", 1, false, 4},
    {"pair_matches_at_its_start", "a\xD6\xD0", "\xD6\xD0", 1, false, 2},
    {"pair_straddling_units_does_not_match", "\xB0\xD6\xD6\xB0", "\xD6\xD6", 1, false, -1},
    {"pair_from_start_inside_unit", "\xB0\xD6\xD6\xB0", "\xD6\xD6", 2, false, 2},
    // A run of high bytes: an even number before 'B' puts it at a unit start, an odd one not.
    {"even_run_before_ascii",
     "\xB0\xB0"
     "B",
     "B", 1, false, 3},
    {"odd_run_before_ascii",
     "\xB0\xB0\xB0"
     "B",
     "B", 1, false, -1},
    {"run_after_ascii_second_byte",
     "\xD6"
     "B\xB0\xB0"
     "B",
     "B", 1, false, 5},
    // A four-byte GB18030 character is two units: 30 81 spans them.
    {"four_byte_char_is_two_units",
     "\x81"
     "0\x81"
     "0",
     "0\x81", 1, false, -1},
    {"four_byte_char_second_unit",
     "\x81"
     "0\x81"
     "0",
     "\x81"
     "0",
     2, false, 3},
    // Units are counted from the start position, even inside a pair.
    {"units_counted_from_start",
     "\xD6"
     "B",
     "B", 2, false, 2},
    {"units_counted_from_start_shift",
     "a\xD6"
     "BC",
     "BC", 3, false, 3},
    // A high byte at the very end is a unit start of its own; scanning ends with it.
    {"lead_byte_at_end_matches_itself", "a\xD6", "\xD6", 1, false, 2},
    {"lead_byte_at_end_no_read_past", "a\xD6", "x", 1, false, -1},
    {"case_sensitive_by_default", "xABC", "abc", 1, false, -1},
    {"case_insensitive_letters", "xABC", "abc", 1, true, 2},
    {"case_insensitive_mixed", "Title=", "tITLE=", 1, true, 1},
    // Only letters fold: '[' and '{' differ by 0x20 as well, but are not letters.
    {"case_insensitive_not_brackets", "a{", "[", 1, true, -1},
    {"case_insensitive_not_at_sign", "a`", "@", 1, true, -1},
    {"case_insensitive_not_high_bytes", "\xC1\xAA", "\xE1\xAA", 1, true, -1},
    {"case_insensitive_unit_rule",
     "\xD6"
     "bC",
     "bc", 1, true, -1},
    {"case_insensitive_start_past_end", "ab", "B", 3, true, -1},
};

class TextFind : public testing::TestWithParam<FindCase> {};

TEST_P(TextFind, GivesPosition) {
    const FindCase& c = GetParam();
    EXPECT_EQ(text_find(c.text, c.needle, c.start, c.case_insensitive), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, TextFind, testing::ValuesIn(find_cases), CaseName());

TEST(TextFind, DefaultsSearchWholeTextCaseSensitively) {
    EXPECT_EQ(text_find("aAbB", "B"), 4);
}

struct MidCase {
    const char* name;
    std::string text;
    int start;
    int count;
    std::string expected;
};

const MidCase mid_cases[] = {
    {"inside", "abcdef", 3, 2, "cd"},
    {"count_beyond_end", "abcdef", 5, 10, "ef"},
    {"start_past_end", "abcdef", 7, 1, ""},
    {"start_zero", "abcdef", 0, 3, ""},
    {"start_negative", "abcdef", -1, 3, ""},
    {"count_zero", "abcdef", 2, 0, ""},
    {"count_negative", "abcdef", 2, -4, ""},
    {"last_byte", "abcdef", 6, 1, "f"},
    {"huge_count", "abcdef", 2, INT_MAX, "bcdef"},
    {"empty_text", "", 1, 1, ""},
    // mid counts bytes, not units: it may cut a pair.
    {"cuts_pairs", "\xD6\xD0\xCE\xC4", 2, 2, "\xD0\xCE"},
};

class TextMid : public testing::TestWithParam<MidCase> {};

TEST_P(TextMid, GivesBytes) {
    const MidCase& c = GetParam();
    EXPECT_EQ(text_mid(c.text, c.start, c.count), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, TextMid, testing::ValuesIn(mid_cases), CaseName());

struct ReplaceCase {
    const char* name;
    std::string text;
    std::string search;
    std::string replacement;
    std::string expected;
};

const ReplaceCase replace_cases[] = {
    {"every_occurrence", "a-b-c", "-", "+", "a+b+c"},
    {"never_overlap", "aaa", "aa", "b", "ba"},
    {"replacement_not_rescanned", "aa", "a", "aa", "aaaa"},
    {"longer_replacement", "x.y", ".", "<dot>", "x<dot>y"},
    {"empty_replacement_deletes", "a-b-", "-", "", "ab"},
    {"empty_search_unchanged", "abc", "", "x", "abc"},
    {"empty_text", "", "a", "x", ""},
    {"missing_unchanged", "abc", "x", "y", "abc"},
    {"tail_shorter_than_search", "abcab", "abc", "X", "Xab"},
    {"quote_macro_absent_unchanged", "<span><img src=\"", quote_macro, "\"", "<span><img src=\""},
    {"quote_macro", "x" + quote_macro + "y" + quote_macro, quote_macro, "\"", "x\"y\""},
    {"second_byte_not_replaced",
     "\xD6"
     "BB",
     "B", "x",
     "\xD6"
     "Bx"},
    {"match_after_pair_shift",
     "\xD6\xD6\xD6"
     "AA",
     "\xD6"
     "A",
     "!",
     "\xD6\xD6"
     "!A"},
    {"lead_byte_at_end_kept", "a\xD6", "a", "bb", "bb\xD6"},
    {"lead_byte_at_end_replaced", "a\xD6", "\xD6", "z", "az"},
};

class TextReplace : public testing::TestWithParam<ReplaceCase> {};

TEST_P(TextReplace, GivesText) {
    const ReplaceCase& c = GetParam();
    EXPECT_EQ(text_replace(c.text, c.search, c.replacement), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, TextReplace, testing::ValuesIn(replace_cases), CaseName());

struct SplitCase {
    const char* name;
    std::string text;
    std::string separator;
    TextList expected;
};

const SplitCase split_cases[] = {
    {"empty_piece_between_separators", "AxBxxC", "x", {"A", "B", "", "C"}},
    {"separator_at_start", "xA", "x", {"", "A"}},
    {"no_empty_last_piece", "Ax", "x", {"A"}},
    {"only_separators", "xx", "x", {"", ""}},
    {"empty_text", "", "x", {}},
    {"no_separator", "ABC", "x", {"ABC"}},
    {"long_separator", "a<li>b<li>", "<li>", {"a", "b"}},
    {"separator_not_overlapping", "aaa", "aa", {"", "a"}},
    // D6 78 is one unit: its 'x' does not split.
    {"second_byte_not_separator", "\xD6xAx", "x", {"\xD6xA"}},
    {"lead_byte_at_end_in_last_piece", "Ax\xD6", "x", {"A", "\xD6"}},
    {"empty_separator_never_splits", "AxB", "", {"AxB"}},
};

class TextSplit : public testing::TestWithParam<SplitCase> {};

TEST_P(TextSplit, GivesPieces) {
    const SplitCase& c = GetParam();
    EXPECT_EQ(text_split(c.text, c.separator), c.expected);
    const std::vector<std::string_view> views = text_split_views(c.text, c.separator);
    EXPECT_EQ(TextList(views.begin(), views.end()), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, TextSplit, testing::ValuesIn(split_cases), CaseName());

struct BetweenCase {
    const char* name;
    std::string text;
    std::string left;
    std::string right;
    int start;
    bool case_insensitive;
    std::string expected;
};

const BetweenCase between_cases[] = {
    {"first_left_first_right_after", "a[x]b[y]c", "[", "]", 0, false, "x"},
    {"empty_value", "a[]b", "[", "]", 0, false, ""},
    {"left_missing", "abc]", "[", "]", 0, false, ""},
    {"right_only_before_left", "a]b[c", "[", "]", 0, false, ""},
    {"right_missing", "a[bc", "[", "]", 0, false, ""},
    {"empty_left_from_first_byte", "abc,def", "", ",", 0, false, "abc"},
    {"empty_left_empty_text", "", "", ",", 0, false, ""},
    {"empty_left_right_first", ",abc", "", ",", 0, false, ""},
    {"nothing_after_left", "key=", "key=", "&", 0, false, ""},
    {"empty_right", "a[b", "[", "", 0, false, ""},
    {"multi_byte_markers", "<a href=\"x.htm\">", "href=\"", "\"", 0, false, "x.htm"},
    {"start_one", "a[x]b[y]c", "[", "]", 1, false, "x"},
    {"start_negative", "a[x]b[y]c", "[", "]", -3, false, "x"},
    {"start_skips_first", "a[x]b[y]c", "[", "]", 3, false, "y"},
    {"start_past_end", "a[x]", "[", "]", 5, false, ""},
    {"quote_macro_left", "ax\"yz\"", "x" + quote_macro, "\"", 0, false, "yz"},
    {"quote_macro_right", "ax\"yz\"", "x\"", quote_macro, 0, false, "yz"},
    {"quote_macro_only", "a\"b\"", quote_macro, quote_macro, 0, false, "b"},
    {"quote_macro_in_text_is_not_quote", "a" + quote_macro + "b\"c\"", "\"", "\"", 0, false, "c"},
    {"case_sensitive", "<TITLE>x</TITLE>", "<title>", "</title>", 0, false, ""},
    {"case_insensitive", "<TITLE>x</Title>", "<title>", "</title>", 0, true, "x"},
    // D6 5B is one unit, so the first '[' found is the one after it.
    {"left_not_second_byte", "\xD6[a][b]", "[", "]", 0, false, "b"},
    // D6 5D is one unit when counted from the first byte after '['.
    {"right_not_second_byte", "[\xD6]x]", "[", "]", 0, false, "\xD6]x"},
    // A left marker ending in a high byte: the right marker's units start after it, so the
    // ']' that follows is a unit of its own.
    {"right_units_counted_after_left", "a\xD6]b]", "\xD6", "]", 0, false, ""},
    {"value_holds_pairs", "[\xD6\xD0\xCE\xC4]", "[", "]", 0, false, "\xD6\xD0\xCE\xC4"},
};

class TextBetween : public testing::TestWithParam<BetweenCase> {};

TEST_P(TextBetween, GivesValue) {
    const BetweenCase& c = GetParam();
    EXPECT_EQ(text_between(c.text, c.left, c.right, c.start, c.case_insensitive), c.expected);
    EXPECT_EQ(text_between_view(c.text, c.left, c.right, c.start, c.case_insensitive), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, TextBetween, testing::ValuesIn(between_cases), CaseName());

TEST(TextBetween, MacroMarkerFindsSamePlaceAsQuote) {
    const std::string text = "<p x=1 x\"v1\" x\"v2\">";
    EXPECT_EQ(text_between(text, "x" + quote_macro, "\""), "v1");
    EXPECT_EQ(text_between(text, "x" + quote_macro, "\""), text_between(text, "x\"", "\""));
}

TEST(TextBetween, LeavesInputsUnchanged) {
    // Not const: a version that took its inputs by reference and changed them would show here.
    std::string text = "a\"b\"";
    std::string left = quote_macro;
    std::string right = quote_macro;
    EXPECT_EQ(text_between(text, left, right), "b");
    EXPECT_EQ(left, quote_macro);
    EXPECT_EQ(right, quote_macro);
    EXPECT_EQ(text, "a\"b\"");
}

TEST(TextSmallOperations, LengthJoinNumberBytes) {
    EXPECT_EQ(text_length(""), 0);
    EXPECT_EQ(text_length("<b>\xD6\xB1\xB2\xA5</b>"), 11);

    EXPECT_EQ(text_join({"1/", "25"}), "1/25");
    EXPECT_EQ(text_join({"", "a", "", "b"}), "ab");
    EXPECT_EQ(text_join({"", ""}), "");
    EXPECT_EQ(text_join({}), "");

    EXPECT_EQ(number_to_text(-3), "-3");
    EXPECT_EQ(number_to_text(0), "0");
    EXPECT_EQ(number_to_text(25), "25");
    EXPECT_EQ(number_to_text(LLONG_MIN), "-9223372036854775808");

    using namespace std::string_literals;
    EXPECT_EQ(bytes_to_text("A\0B"s), "A");
    EXPECT_EQ(bytes_to_text("\0A"s), "");
    EXPECT_EQ(bytes_to_text(""), "");
    EXPECT_EQ(bytes_to_text("\xD6\xD0"), "\xD6\xD0");

    const Bytes bytes = text_to_bytes("ab\xD6");
    EXPECT_EQ(bytes.size(), 3u);
    EXPECT_EQ(bytes, "ab\xD6");
    EXPECT_TRUE(text_to_bytes("").empty());
}

// The fast searches against the plain model, on random texts over a small alphabet rich in
// high bytes and in bytes that are both second bytes and ASCII, so that false candidates at the
// second byte of a pair are common.
class TextAgainstModel : public testing::Test {
protected:
    std::string random_text(std::size_t max_length) {
        static constexpr char alphabet[] = {'a', 'B', '[', '"', '\xB0', '\xD6', '\x81', '0'};
        std::uniform_int_distribution<std::size_t> length(0, max_length);
        std::uniform_int_distribution<std::size_t> pick(0, sizeof alphabet - 1);
        std::string text(length(rng_), ' ');
        for (char& byte : text) {
            byte = alphabet[pick(rng_)];
        }
        return text;
    }
    int random_start(const std::string& text) {
        return std::uniform_int_distribution<int>(-1, static_cast<int>(text.size()) + 2)(rng_);
    }

    std::mt19937 rng_{20240611};
};

TEST_F(TextAgainstModel, FindReplaceSplitBetweenAgree) {
    for (int round = 0; round < 20000; ++round) {
        // Long texts too, so that searches run through the wide candidate scan and its tail.
        const std::string text = random_text(round % 4 == 0 ? 120 : 40);
        const std::string needle = random_text(round % 3 == 0 ? 6 : 3);
        const std::string other = random_text(3);
        const int start = random_start(text);
        const bool folded = round % 5 == 0;
        SCOPED_TRACE(testing::PrintToString(text) + " / " + testing::PrintToString(needle) + " / " +
                     testing::PrintToString(other) + " start " + std::to_string(start));
        ASSERT_EQ(text_find(text, needle, start, folded),
                  reference::find(text, needle, start, folded));
        ASSERT_EQ(text_replace(text, needle, other), reference::replace(text, needle, other));
        ASSERT_EQ(text_split(text, needle), reference::split(text, needle));
        ASSERT_EQ(text_between(text, needle, other, start, folded),
                  reference::between(text, needle, other, start, folded));
    }
}

} // namespace
} // namespace zantiv
