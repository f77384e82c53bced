// SPDX-License-Identifier: GPL-3.0-or-later
// The player address: eleven pieces from the stream link and the player host, nothing encoded.
#include "player/player_address.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace {

// One row of the table: a label, the stream link, the player host and the exact address expected
// back.
struct Case {
    const char* name;
    const char* channel_url;
    const char* host;
    const char* expected;
};

// As the expected addresses show, a value counts only when its marker begins with "&" and a later
// "&" ends it, so a value at the very end or right after "?" comes out empty, and only the first
// match counts.
const Case cases[] = {
    {"both values", "http://x/channel?a=1&channel=123&subChannel=456&b=2", "h:8470",
     "http://h:8470/s/123/456/jsscene.swf?topSid=123&subSid=456&type=jsscene&_mkLrxj=38"},
    {"sub channel is the last parameter", "http://x/c?a=1&channel=123&subChannel=456", "h",
     "http://h/s/123//jsscene.swf?topSid=123&subSid=&type=jsscene&_mkLrxj=38"},
    {"channel right after the question mark", "http://x/c?channel=123&subChannel=456&", "h",
     "http://h/s//456/jsscene.swf?topSid=&subSid=456&type=jsscene&_mkLrxj=38"},
    {"neither value", "http://x/c", "h",
     "http://h/s///jsscene.swf?topSid=&subSid=&type=jsscene&_mkLrxj=38"},
    {"only the first occurrence counts", "x&channel=1&channel=2&subChannel=3&subChannel=4&", "h",
     "http://h/s/1/3/jsscene.swf?topSid=1&subSid=3&type=jsscene&_mkLrxj=38"},
    {"markers are case-sensitive", "x&CHANNEL=1&subchannel=2&", "h",
     "http://h/s///jsscene.swf?topSid=&subSid=&type=jsscene&_mkLrxj=38"},
    {"values are neither trimmed nor encoded", "x&channel= a b&subChannel=%20\xD6\xB1&", "h",
     "http://h/s/ a b/%20\xD6\xB1/jsscene.swf?topSid= a b&subSid=%20\xD6\xB1"
     "&type=jsscene&_mkLrxj=38"},
    {"empty host", "x&channel=7&subChannel=8&", "",
     "http:///s/7/8/jsscene.swf?topSid=7&subSid=8&type=jsscene&_mkLrxj=38"},
};

class PlayerAddress : public testing::TestWithParam<Case> {};

// The whole address is compared as one string, so any added encoding, trimming or reordering fails
// the case.
TEST_P(PlayerAddress, IsJoinedFromTheLink) {
    const Case& c = GetParam();
    EXPECT_EQ(zantiv::make_player_address(c.channel_url, c.host), c.expected);
}

// GoogleTest accepts only letters, digits and underscores in parameter names, so each other
// character of the label becomes "_", e.g. "both values" becomes "both_values"; the labels stay
// distinct after this.
INSTANTIATE_TEST_SUITE_P(Cases, PlayerAddress, testing::ValuesIn(cases),
                         [](const testing::TestParamInfo<Case>& param_info) {
                             std::string name;
                             for (const char ch : std::string(param_info.param.name)) {
                                 // The cast keeps std::isalnum defined for bytes above 127.
                                 name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             }
                             return name;
                         });

} // namespace
