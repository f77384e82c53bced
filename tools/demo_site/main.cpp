// SPDX-License-Identifier: GPL-3.0-or-later
// zantiv-demo-site: runs the local demo site until SIGINT or SIGTERM.
#include "demo_site.hpp"

#include <QGuiApplication>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>

namespace {

// Prints the accepted flags and then every name that all_directory_modes yields, so the usage text
// follows the enum instead of repeating it.
void print_usage() {
    std::cerr << "usage: zantiv-demo-site [--port N] [--mode NAME] [--quiet]\n  modes:";
    for (const auto mode : zantiv::demo::all_directory_modes()) {
        std::cerr << ' ' << zantiv::demo::directory_mode_name(mode);
    }
    std::cerr << '\n';
}

} // namespace

int main(int argc, char** argv) {
    // Used when --port is absent; --port 0 is accepted as well and lets start() pick a free port.
    int port = 8470;
    auto mode = zantiv::demo::DirectoryMode::normal;
    bool quiet = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // A flag that takes a value matches only when another argument follows it, so a trailing
        // --port or --mode falls through to the usage branch and exits with 2.
        if (arg == "--port" && i + 1 < argc) {
            char* end = nullptr;
            const long value = std::strtol(argv[++i], &end, 10);
            // The end check rejects trailing text such as 80x, and the range is that of a TCP port
            // number.
            if (*end != '\0' || value < 0 || value > 65535) {
                print_usage();
                return 2;
            }
            port = static_cast<int>(value);
        } else if (arg == "--mode" && i + 1 < argc) {
            const auto wanted = zantiv::demo::directory_mode_from_name(argv[++i]);
            if (!wanted) {
                print_usage();
                return 2;
            }
            mode = *wanted;
        } else if (arg == "--quiet") {
            quiet = true;
        } else {
            print_usage();
            // --help and -h print the usage and exit with 0; any other unknown argument exits with
            // 2.
            return arg == "--help" || arg == "-h" ? 0 : 2;
        }
    }

    // Every thread started from here on inherits the mask, so only sigwait below sees them.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    // Drawing text into pictures needs fonts, which need a QGuiApplication; no window opens.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    zantiv::demo::DemoSite site(port);
    site.set_directory_mode(mode);
    if (!quiet) {
        // The listener runs on the server's threads, and each line is flushed at once so a piped
        // log shows requests as they arrive.
        site.set_request_listener([](const zantiv::demo::LoggedRequest& request) {
            std::printf("%s %s %s\n", request.method.c_str(), request.target.c_str(),
                        request.version.c_str());
            std::fflush(stdout);
        });
    }
    if (!site.start()) {
        std::fprintf(stderr, "zantiv-demo-site: cannot listen on 127.0.0.1:%d\n", port);
        return 1;
    }
    // host() reports the port that was actually bound, which differs from the port variable when 0
    // asked for a free one.
    std::printf("Zantiv demo site on http://%s/ (directory mode: %s)\n", site.host().c_str(),
                std::string(zantiv::demo::directory_mode_name(mode)).c_str());
    std::printf("  directory: %s\n", site.address(zantiv::demo::directory_path).c_str());
    // all_items is the normal-mode listing whatever mode is set, so a channel link is printed even
    // for modes whose directory answer holds nothing.
    const auto items = site.all_items();
    if (!items.empty()) {
        std::printf("  channel:   %s\n", items.front().channel_url.c_str());
    }
    std::printf("  player:    %s\n",
                site.address("/s/52007919/2600000031/jsscene.swf?topSid=52007919&subSid="
                             "2600000031&type=jsscene&_mkLrxj=38")
                    .c_str());
    std::printf("  modes:     %s (switch with /mode/NAME)\n", site.address("/mode/").c_str());
    std::printf("  faults:    %s (drip, reset, endless, redirect-loop, redirect-file, 500,\n"
                "             bomb.jpg, bomb.gif, truncated.jpg, truncated.gif)\n",
                site.address("/fault/").c_str());
    std::printf("  hostile:   %s\n", site.address("/hostile").c_str());
    std::fflush(stdout);

    int received = 0;
    // The main thread waits here until SIGINT or SIGTERM arrives; stop() then ends the server
    // thread before site and app are destroyed.
    sigwait(&stop_signals, &received);
    site.stop();
    return 0;
}
