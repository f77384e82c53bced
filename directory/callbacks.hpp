// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The two calls that go up out of the directory room. Everywhere else news comes up as Qt
// signals, but this room is plain C++ without Qt (the fuzzers and the text model build without
// it), so it cannot emit one; a function set by the room above is the one exception. Both are
// called on the thread that fetched. The fetch observer is set when the program starts, before
// its threads do, and cleared at its end; the cookie listener is set when the player's browser
// is made, at the first play, while downloads may be running, and the store takes care of that
// (CookieStore::set_listener).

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
