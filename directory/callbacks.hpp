// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The two calls that go up out of the directory room. Everywhere else news comes up as Qt
// signals, but this room is plain C++ without Qt (the fuzzers and the text model build without
// it), so it cannot emit one; a function set once by the room above is the one exception. Both
// are called on the thread that fetched, and both are set before threads start or cleared with
// an empty function.

#include <functional>

namespace zantiv {

struct Cookie;
enum class CookieChange;
struct FetchOutcome;

// Hears each change that a download's answer made to the shared cookie store.
using CookieListener = std::function<void(const Cookie&, CookieChange)>;

// Hears what each download came to, for the log.
using FetchObserver = std::function<void(const FetchOutcome&)>;

} // namespace zantiv
