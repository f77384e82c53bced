// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Table-driven tests name each case: TEST_P instances and failure messages use the name
// rather than raw bytes.

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace zantiv {

struct CaseName {
    template <typename Param>
    std::string operator()(const testing::TestParamInfo<Param>& param_info) const {
        return param_info.param.name;
    }
};

template <typename Case>
    requires requires(const Case& c) { c.name; }
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

} // namespace zantiv
