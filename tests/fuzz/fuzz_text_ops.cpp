// SPDX-License-Identifier: GPL-3.0-or-later
// The text operations against the plain model written from their rules.

#include "directory/text.hpp"
#include "fuzz_support.hpp"
#include "text_reference.hpp"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Each input runs seven operations on one text and compares each result with the reference model;
// the first mismatch aborts.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace ref = zantiv::reference;
    using zantiv::fuzz::disagree;
    FuzzedDataProvider input(data, size);
    const int start = input.ConsumeIntegralInRange<int>(-3, 300);
    const int count = input.ConsumeIntegralInRange<int>(-3, 300);
    const bool folded = input.ConsumeBool();
    // The needle may be empty, so the empty-needle cases of find, replace and split are covered as
    // well.
    const std::string needle = input.ConsumeRandomLengthString(12);
    const std::string replacement = input.ConsumeRandomLengthString(12);
    const std::string text = input.ConsumeRemainingBytesAsString();

    if (zantiv::text_find(text, needle, start, folded) != ref::find(text, needle, start, folded)) {
        zantiv::fuzz::print_bytes("text", text);
        zantiv::fuzz::print_bytes("needle", needle);
        disagree("find");
    }
    if (zantiv::text_mid(text, start, count) != ref::mid(text, start, count)) {
        disagree("mid");
    }
    if (zantiv::text_replace(text, needle, replacement) !=
        ref::replace(text, needle, replacement)) {
        disagree("replace");
    }
    // Computed once and used as the expected value for both the string and the view form of split.
    const std::vector<std::string> pieces = ref::split(text, needle);
    if (zantiv::text_split(text, needle) != pieces) {
        disagree("split");
    }
    const std::vector<std::string_view> views = zantiv::text_split_views(text, needle);
    if (std::vector<std::string>(views.begin(), views.end()) != pieces) {
        disagree("split into views");
    }
    // The length must equal the byte count for any bytes at all, NULs and high bytes included.
    if (zantiv::text_length(text) != static_cast<int>(text.size())) {
        disagree("length");
    }
    // The expected text stops at the first NUL; when there is none, find gives npos and substr
    // keeps everything.
    if (zantiv::bytes_to_text(text) != text.substr(0, text.find('\0'))) {
        disagree("bytes to text");
    }
    return 0;
}
