// SPDX-License-Identifier: GPL-3.0-or-later
// A copy of the built program whose player library is missing: play fails, and the main window
// stays usable and says so; once the library is back, the next press loads it.

#include "tests/support/program_driver.hpp"
#include "tests/support/qt_print.hpp"
#include "tools/demo_site/demo_site.hpp"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <string>

using namespace zantiv;
using namespace zantiv::testing_support;

namespace {

const QString player_library = QStringLiteral("libzantiv_player.so");

// The program's folder and its libraries' folder, laid out as in the build tree and as
// installed; every library but the player's.
bool copy_program(const QTemporaryDir& root, QString& binary, QString& library_folder) {
    const QDir bin(root.filePath(QStringLiteral("bin")));
    library_folder = QDir::cleanPath(bin.filePath(QStringLiteral(ZANTIV_BIN_TO_LIB)));
    if (!QDir().mkpath(bin.path()) || !QDir().mkpath(library_folder)) {
        return false;
    }
    binary = bin.filePath(QStringLiteral("zantiv"));
    if (!QFile::copy(QString::fromStdString(built_program()), binary)) {
        return false;
    }
    const QDir built(QStringLiteral(ZANTIV_LIBRARY_DIR));
    for (const QString& name : built.entryList({QStringLiteral("*.so*")}, QDir::Files)) {
        if (name != player_library &&
            !QFile::copy(built.filePath(name), QDir(library_folder).filePath(name))) {
            return false;
        }
    }
    return true;
}

// The control writes the program has logged so far ("wrote ..." of zantiv.app at debug), one a
// line.
std::string writes(const Program& program) {
    const std::string said = program.errors();
    const std::string marker = "zantiv.app: wrote ";
    std::string found;
    for (std::size_t at = said.find(marker); at != std::string::npos;
         at = said.find(marker, at + 1)) {
        const std::size_t end = said.find('\n', at);
        found += said.substr(at + marker.size(), end - at - marker.size()) + "\n";
    }
    return found;
}

TEST(MissingPlayer, PlayKeepsTheWindowUsableAndTriesAgain) {
    demo::DemoSite site(built_site_port());
    ASSERT_TRUE(site.start()) << site_port_taken();
    const auto items = site.items();
    ASSERT_GE(items.size(), 3u);

    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    QString binary;
    QString library_folder;
    ASSERT_TRUE(copy_program(root, binary, library_folder));

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("zantiv.app.debug=true"));
    Program program({binary.toStdString()}, environment);
    ASSERT_TRUE(program.started());
    const QString main_window = find_window(program.pid(), QStringLiteral("^Zantiv"));
    ASSERT_FALSE(main_window.isEmpty()) << "no main window appeared";
    // The first refresh has ended: its last write hides the status line.
    ASSERT_TRUE(program.said("wrote 加载提示.visible=false", wait_ms)) << program.errors();

    // Play: the player library is missing.
    const std::string before = writes(program);
    ASSERT_TRUE(press(main_window, QStringLiteral("Return")));
    ASSERT_TRUE(program.said("the player cannot be loaded", wait_ms)) << program.errors();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return writes(program).find("加载提示.visible=true\n", before.size()) !=
                   std::string::npos;
        },
        wait_ms))
        << program.errors();
    // Locked for the press, then back as the first entry allows, and the status line says why
    // nothing opened.
    EXPECT_EQ(writes(program).substr(before.size()), "上一个.enabled=false\n"
                                                     "下一个.enabled=false\n"
                                                     "按钮1.enabled=false\n"
                                                     "上一个.enabled=false\n"
                                                     "下一个.enabled=true\n"
                                                     "按钮1.enabled=true\n"
                                                     "加载提示.text=播放器无法加载\n"
                                                     "加载提示.visible=true\n");
    EXPECT_FALSE(requested(site, target_of(items[0].channel_url)));

    // The window still pages: Right shows the second entry.
    ASSERT_TRUE(press_until_requested(site, main_window, QStringLiteral("Right"),
                                      target_of(items[1].author_image_url)))
        << program.errors();
    // ... and its refresh ends with the buttons enabled again.
    const auto second_shown = [&] {
        const std::string all = writes(program);
        const std::size_t counter = all.find("标签1.text=2/", before.size());
        return counter != std::string::npos &&
               all.find("加载提示.visible=false", counter) != std::string::npos;
    };
    ASSERT_TRUE(QTest::qWaitFor(second_shown, wait_ms)) << writes(program);

    // With the library back, the next press loads it and the player opens.
    ASSERT_TRUE(QFile::copy(QDir(QStringLiteral(ZANTIV_LIBRARY_DIR)).filePath(player_library),
                            QDir(library_folder).filePath(player_library)));
    for (int attempt = 0; attempt < 10 && !requested(site, target_of(items[1].channel_url));
         ++attempt) {
        press(main_window, QStringLiteral("Return"));
        [[maybe_unused]] const bool seen =
            QTest::qWaitFor([&] { return requested(site, target_of(items[1].channel_url)); }, 2000);
    }
    ASSERT_TRUE(requested(site, target_of(items[1].channel_url))) << program.errors();
    const QString player = find_window(
        program.pid(), QStringLiteral("^") + regex_literal(QString::fromStdString(items[1].title)) +
                           QStringLiteral("$"));
    ASSERT_FALSE(player.isEmpty()) << "no player window with the stream's title";

    ASSERT_TRUE(press(player, QStringLiteral("alt+F4")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return window_geometry(player).isEmpty(); }, wait_ms));
    ASSERT_TRUE(press(main_window, QStringLiteral("alt+F4")));
    ASSERT_TRUE(program.wait_for_end(wait_ms)) << "the program did not end";
    EXPECT_TRUE(program.ended_normally()) << program.errors();
    EXPECT_EQ(program.exit_code(), 0) << program.errors();
}

} // namespace
