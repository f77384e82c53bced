// SPDX-License-Identifier: GPL-3.0-or-later
// text_between against the plain model, with markers that often hold the quote macro.

#include "directory/text.hpp"
#include "fuzz_support.hpp"
#include "text_reference.hpp"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace {

// "#引号"
const std::string quote_macro = "#\xD2\xFD\xBA\xC5";

// Builds a marker of up to ten random bytes, into which the quote macro is sometimes spliced at
// any offset, both ends included.
std::string marker(FuzzedDataProvider& input) {
    std::string value = input.ConsumeRandomLengthString(10);
    if (input.ConsumeBool()) {
        value.insert(input.ConsumeIntegralInRange<std::size_t>(0, value.size()), quote_macro);
    }
    return value;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    // The range takes in negative starts and starts beyond the end of short texts, so both
    // functions must agree on those edge cases too.
    const int start = input.ConsumeIntegralInRange<int>(-3, 300);
    const bool folded = input.ConsumeBool();
    const std::string left = marker(input);
    const std::string right = marker(input);
    // The text is read last and takes every remaining byte, so it may hold NULs or be empty.
    const std::string text = input.ConsumeRemainingBytesAsString();

    const std::string expected = zantiv::reference::between(text, left, right, start, folded);
    const zantiv::Text value = zantiv::text_between(text, left, right, start, folded);
    if (value != expected) {
        zantiv::fuzz::print_bytes("text", text);
        zantiv::fuzz::print_bytes("left", left);
        zantiv::fuzz::print_bytes("right", right);
        zantiv::fuzz::print_bytes("value", value);
        zantiv::fuzz::print_bytes("expected", expected);
        zantiv::fuzz::disagree("text_between");
    }
    // The view variant must return the same bytes as the reference, not just the same length.
    const std::string_view view = zantiv::text_between_view(text, left, right, start, folded);
    if (view != expected) {
        zantiv::fuzz::disagree("text_between_view");
    }
    // A view must point into the text, not into a marker or a temporary.
    if (!view.empty() &&
        (view.data() < text.data() || view.data() + view.size() > text.data() + text.size())) {
        // An empty view is exempt from this check, because its pointer marks no position in the
        // text.
        zantiv::fuzz::disagree("view outside the text");
    }
    return 0;
}
