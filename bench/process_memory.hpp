// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The process's own memory figures, for the benchmarks that report a peak.

#include <malloc.h>

#include <fstream>
#include <string>

namespace zantiv::bench {

// A kB figure of /proc/self/status ("VmHWM", "VmRSS") in MiB; -1 when it is not there.
inline double status_mib(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field + ":", 0) == 0) {
            return std::stod(line.substr(field.size() + 1)) / 1024.0;
        }
    }
    return -1;
}

// From here on VmHWM counts only what is resident from now; what earlier cases left in the heap
// goes back to the system first.
inline void reset_peak_rss() {
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
}

} // namespace zantiv::bench
