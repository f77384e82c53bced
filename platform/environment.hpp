// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Variables the program sets in its own environment for the libraries it runs (the browser
// engine's rendering and sandbox, the GUI platform, no session bus), and the user's environment
// for the programs it starts on the user's behalf: a web browser started from the link must not
// start in software rendering, without its sandbox or without a session bus because the player
// needed that.

#include <QByteArray>
#include <QProcessEnvironment>

namespace zantiv {

// Sets `name` to `value` in this process, remembering what the user had (or that it was unset)
// the first time. Before the QApplication exists and before any thread starts: the record is
// written then and only read afterwards.
void set_own_variable(const char* name, const QByteArray& value);

// This process's environment with every variable set through set_own_variable put back as the
// user had it.
QProcessEnvironment user_environment();

} // namespace zantiv
