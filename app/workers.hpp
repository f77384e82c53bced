// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Detached worker threads (the loader and one per refresh), counted so that the end of the
// program knows whether any is still running.

#include <functional>

namespace zantiv {

// Starts `work` on a new thread that nobody joins. Returns false when no thread could be
// started. Exceptions never leave the thread.
bool start_worker(std::function<void()> work);

// Workers that have started and not yet returned.
int running_workers();

} // namespace zantiv
