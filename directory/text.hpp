// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The text model that all page handling uses.
//
// A Text is a byte string in GB18030 that holds no NUL byte; Bytes may hold anything.
// Lengths and positions count bytes, positions are 1-based and "not found" is -1; texts are
// shorter than 2 GiB (the download cap keeps them far below).
// Texts are scanned unit by unit: a byte of 0x80 or above starts a two-byte unit, and a
// match is only tried where a unit starts (never on the second byte of a unit).
// Every operation is pure: inputs are left unchanged and a new value is returned.

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace zantiv {

using Text = std::string;
using Bytes = std::string;
using TextList = std::vector<Text>;

int text_length(std::string_view text);

// Position of the first match at or after `start` (values of 1 or less search the whole
// text), or -1.
int text_find(std::string_view text, std::string_view needle, int start = 1,
              bool case_insensitive = false);

// At most `count` bytes from `start`; empty when start is outside 1..length or count <= 0.
Text text_mid(std::string_view text, int start, int count);

// Every non-overlapping occurrence of `search`, left to right, replaced by `replacement`.
Text text_replace(std::string_view text, std::string_view search, std::string_view replacement);

// Pieces between separators; no empty last piece, an empty text gives no pieces. An empty
// separator never splits: a non-empty text comes back as its only piece.
TextList text_split(std::string_view text, std::string_view separator);
// The same pieces as views into `text`, for cutting large pages without copying them.
std::vector<std::string_view> text_split_views(std::string_view text, std::string_view separator);

Text text_join(std::initializer_list<std::string_view> parts);

Text number_to_text(long long number);

// The bytes before the first NUL byte.
Text bytes_to_text(std::string_view bytes);

Bytes text_to_bytes(std::string_view text);

// The text between the first `left` at or after `start` and the next `right` after it;
// empty when either is missing. "#引号" inside a marker stands for one double quote.
Text text_between(std::string_view text, std::string_view left, std::string_view right,
                  int start = 0, bool case_insensitive = false);
// The same value as a view into `text`.
std::string_view text_between_view(std::string_view text, std::string_view left,
                                   std::string_view right, int start = 0,
                                   bool case_insensitive = false);

} // namespace zantiv
