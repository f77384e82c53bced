// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Download limits for tests: short ones, so that fault cases end in seconds, set for the length
// of a test and put back afterwards, so that no test leaves its limits to the next.

#include "directory/fetch.hpp"

#include <chrono>
#include <cstddef>

namespace zantiv::testing_support {

inline FetchLimits short_fetch_limits() {
    return {std::chrono::milliseconds(2000), std::chrono::milliseconds(2000), 16,
            std::chrono::milliseconds(5000), std::size_t{8} << 20};
}

// The one setter of fetch_limits(), which the program never calls.
class FetchLimitsAccess {
public:
    static void set(const FetchLimits& limits) { FetchLimitsSetting::set(limits); }
};

// Sets the limits for the object's life; a test may set others meanwhile (FetchLimitsAccess).
class ScopedFetchLimits {
public:
    explicit ScopedFetchLimits(const FetchLimits& limits) : saved_(fetch_limits()) {
        FetchLimitsAccess::set(limits);
    }
    ~ScopedFetchLimits() { FetchLimitsAccess::set(saved_); }
    ScopedFetchLimits(const ScopedFetchLimits&) = delete;
    ScopedFetchLimits& operator=(const ScopedFetchLimits&) = delete;

private:
    FetchLimits saved_;
};

} // namespace zantiv::testing_support
