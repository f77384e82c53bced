// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The program: one object that owns the start, the state shared with the workers (stream_list,
// current_index), the main window, the player library, the starting of the loader and the
// refreshes, the button handlers and the ordered end. main() builds it and runs the event loop;
// tests and benchmarks start the program through it too.
//
// Process-wide state. What belongs to one run of the program is a member here (the shared
// StreamState, the main window, the player library). What is left process-wide, and why:
// - GuiChannel::instance(): leaked on purpose; a worker still blocked in a download when main()
//   returns must find a valid, closed channel.
// - running_workers() (app/workers.cpp): main() reads it after this object is gone, to decide
//   whether the process must end without static destructors.
// - libcurl's global start (curl_ready() in directory/curl_handles.hpp, run by main() through
//   fetch_global_init() before any thread starts, or by the first fetch): curl_global_init is
//   once per process and not thread-safe; it also starts OpenSSL first without its error texts.
//   Never undone: a worker may still be in a download when main() returns.
// - fetch_url's cookie store (CookieStore::instance()): one HTTP client per process, shared by
//   the workers, the play action and the browser; the player's cookie sync sets its listener
//   when the browser profile is made (at the first play) and clears it when the profile goes
//   with the QApplication.
// - fetch_url's limits (fetch_limits()): FetchLimits{} for every download that brings none of
//   its own; the program never changes them, tests shorten them (FetchLimitsSetting).
// - fetch_url's observer (set_fetch_observer()): set by this object's constructor, before the
//   loader starts, to log each download's outcome, and cleared by shutdown(); the workers of
//   one run share it.
// - The decode budget (process_decode_budget(), pictures/decode_budget.hpp): 512 MiB for every
//   picture decode on every thread at once, because what it bounds is the process's memory;
//   refreshes of several runs in one process (the tests) share it as well. The loading
//   animation has a budget of its own (app/main_window.cpp): it is decoded on the GUI thread,
//   which must never wait for the process's one.
// - The environment record (set_own_variable(), platform/environment.cpp): the user's values
//   of the variables the process's preparation set, written before the QApplication and any
//   thread, read when the link starts the user's browser (user_environment()).
// - The hot key ids (next_id in platform/hot_key_x11.cpp, X11 builds): a count on the GUI
//   thread, so that each registered HotKey has an id of its own, distinct from any before it.
// - The player room's one module (zantiv_player_module(), which holds the player window) and
//   its browser profile (player_profile(), one per QApplication: a second would split the
//   cookies and the cache): the library is loaded once and never unloaded, and the browser
//   engine cannot be started twice in one process.
// - The logging categories (common/log.hpp), made once on first use.

#include "app/main_window.hpp"
#include "app/player_library.hpp"
#include "app/stream_state.hpp"

#include <QObject>
#include <QPointer>

#include <memory>
#include <string>

namespace zantiv {

namespace testing_support {
class ApplicationAccess;
}

class Application : public QObject {
    Q_OBJECT
public:
    // Fixed data of the program, chosen when it is built.
    struct Site {
        std::string directory_host;
        std::string player_host;
    };

    // GUI thread, after the QApplication exists. Opens the write channel and creates the empty
    // stream list; no window yet.
    explicit Application(Site site);
    // Runs shutdown() if it has not run.
    ~Application() override;

    // Start: the main window created, placed centred, its created handler run (which places
    // the loading indicator and starts the loader thread), then shown and activated.
    void start();

    // The ordered end, on the GUI thread after the event loop: the channel refuses writes and
    // releases waiting workers, every top-level window is deleted, the list is released.
    void shutdown();

    MainWindow* main_window() const { return main_window_.data(); }

private slots:
    // Enables the three buttons, whatever the position: the player window has gone.
    void player_closed();

private:
    // The handlers of the main window's buttons, connected to its signals when it is opened;
    // GUI thread (app/button_handlers.cpp). Tests press the buttons themselves.
    void previous_pressed();
    void next_pressed();
    void play_pressed();

    // The steps of start(), which tests and benchmarks also take one at a time (through
    // tests/support/application_access.hpp) to fill the list themselves or start the loader
    // later.
    friend class testing_support::ApplicationAccess;
    // The main window created and placed, without its created handler and not shown yet.
    void open_main_window();
    // The main window's created handler: places the loading indicator and starts the loader
    // thread. start() runs it before the first show.
    void on_created();
    // The state the workers share.
    StreamState& state() const { return *state_; }
    // A refresh of the entry at current_index on a new worker thread. False when no thread
    // could be started (then the refresh under way is not overtaken either).
    bool start_refresh();

    Site site_;
    std::shared_ptr<StreamState> state_;
    QPointer<MainWindow> main_window_;
    PlayerLibrary player_library_;
    bool shut_down_ = false;
};

} // namespace zantiv
