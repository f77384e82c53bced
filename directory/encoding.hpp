// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Conversions between the site's UTF-8 and the program's GB18030 texts, on iconv.

#include "directory/text.hpp"

#include <string>
#include <string_view>

namespace zantiv {

// All or nothing: any invalid or incomplete UTF-8 sequence anywhere gives the empty text.
Text utf8_to_gb18030(std::string_view utf8);

// For display: GB18030 text to UTF-8. Undecodable bytes become U+FFFD.
std::string gb18030_to_utf8(std::string_view text);

} // namespace zantiv
