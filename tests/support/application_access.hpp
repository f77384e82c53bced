// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The application object's start taken one step at a time, and the state its workers share, for
// tests and benchmarks that fill the list themselves, start the loader later or start a refresh
// without a button.

#include "app/application.hpp"

namespace zantiv::testing_support {

class ApplicationAccess {
public:
    static void open_main_window(Application& app) { app.open_main_window(); }
    static void on_created(Application& app) { app.on_created(); }
    static StreamState& state(const Application& app) { return app.state(); }
    static bool start_refresh(Application& app) { return app.start_refresh(); }
};

} // namespace zantiv::testing_support
