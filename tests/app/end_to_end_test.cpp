// SPDX-License-Identifier: GPL-3.0-or-later
// The main window against the demo site, the program started in this process as main() starts
// it (the program as its own process: tests/faults/program_session_test.cpp).

#include "app/main_window.hpp"
#include "app/picture_box.hpp"
#include "directory/encoding.hpp"
#include "tests/support/program.hpp"
#include "tests/support/qt_print.hpp"
#include "tools/demo_site/demo_site.hpp"

#include <QApplication>
#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

using namespace zantiv;

namespace {

class EndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        // The fixture asserts here that the site is up, because the program is built on the site's
        // host right after and would otherwise have nothing to load.
        ASSERT_TRUE(site_.start());
        program_ = std::make_unique<testing_support::TestProgram>(site_.host());
        window_ = program_->window();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.data()));
    }
    // The program and its window go at the end of each test. site_ is still alive at this point,
    // so the site goes only after the program that downloads from it.
    void TearDown() override { program_.reset(); }

    // The refresh has ended with the counter starting with `counter_prefix`.
    ::testing::AssertionResult settled_at(const QString& counter_prefix) {
        // The check polls for up to 15000 ms. The last lambda describes the counter and the status
        // text, such as "2/5, status ...", for the failure message when the check times out.
        return testing_support::wait_until(
            [&] {
                // Both conditions must hold. A hidden loading label alone could still show the
                // counter of an earlier entry, and a matching counter alone could be mid-refresh.
                return !window_->loading_label()->isVisible() &&
                       window_->counter_label()->text().startsWith(counter_prefix);
            },
            15000,
            [&] {
                return window_->counter_label()->text().toStdString() + ", status " +
                       window_->loading_label()->text().toStdString();
            });
    }

    void expect_entry_shown(int index, int count) {
        const auto items = site_.items();
        // index is 1-based like the counter, while the site's items start at 0. at() throws rather
        // than reading past the end for a bad index.
        const auto& item = items.at(static_cast<std::size_t>(index - 1));
        EXPECT_EQ(window_->counter_label()->text(), QStringLiteral("%1/%2").arg(index).arg(count));
        EXPECT_EQ(window_->windowTitle().toStdString(), "Zantiv - " + item.title);
        EXPECT_TRUE(window_->author_box()->has_picture()) << item.author_image_url;
        // The stream list is indexed from 1 and returns an optional. The ASSERT stops before entry
        // is dereferenced when it is empty.
        const auto entry = program_->state().stream_list.at(index);
        ASSERT_TRUE(entry.has_value());
        // The stored preview address is GB18030-encoded. It is turned back into UTF-8 to compare
        // it with the site's item.
        EXPECT_EQ(gb18030_to_utf8(entry->preview_url), item.preview_url);
    }

    demo::DemoSite site_;
    std::unique_ptr<testing_support::TestProgram> program_;
    QPointer<MainWindow> window_;
};

TEST_F(EndToEnd, StartsOnTheFirstStreamAndPages) {
    const int count = static_cast<int>(site_.items().size());
    // More than two items make entry 2 a middle entry, so paging to it and back can check both
    // arrows.
    ASSERT_GT(count, 2);
    ASSERT_TRUE(settled_at(QStringLiteral("1/")));
    EXPECT_EQ(program_->state().stream_list.count(), count);
    expect_entry_shown(1, count);
    EXPECT_TRUE(window_->preview_box()->has_picture());
    EXPECT_FALSE(window_->previous_button()->isEnabled());
    EXPECT_TRUE(window_->next_button()->isEnabled());
    EXPECT_TRUE(window_->play_button()->isEnabled());

    QTest::mouseClick(window_->next_button(), Qt::LeftButton);
    ASSERT_TRUE(settled_at(QStringLiteral("2/")));
    expect_entry_shown(2, count);
    EXPECT_TRUE(window_->previous_button()->isEnabled());

    QTest::mouseClick(window_->previous_button(), Qt::LeftButton);
    ASSERT_TRUE(settled_at(QStringLiteral("1/")));
    expect_entry_shown(1, count);
    EXPECT_FALSE(window_->previous_button()->isEnabled());
}

// Whether the browser engine's library is mapped into this process.
bool browser_engine_mapped() {
    // Linux lists every file mapped into the process in /proc/self/maps. The check is a plain
    // substring search for the library name, and it yields false when the file cannot be opened.
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libQt6WebEngineCore");
}

// The main window starts, loads and pages without the browser engine; the first play loads it,
// and the player window it opens gives the buttons back when it goes.
TEST_F(EndToEnd, BrowserEngineLoadsOnlyAtTheFirstPlay) {
    ASSERT_TRUE(settled_at(QStringLiteral("1/")));
    QTest::mouseClick(window_->next_button(), Qt::LeftButton);
    ASSERT_TRUE(settled_at(QStringLiteral("2/")));
    // This is checked after a page turn as well as the start, so that refreshes alone are shown
    // not to pull the engine in.
    EXPECT_FALSE(browser_engine_mapped()) << "the engine came before the first play";

    QTest::mouseClick(window_->play_button(), Qt::LeftButton);
    QPointer<QWidget> player;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // The player is any visible top-level widget other than the main window. If there are
            // several, the last one seen is kept.
            for (QWidget* top : QApplication::topLevelWidgets()) {
                if (top != window_.data() && top->isVisible()) {
                    player = top;
                }
            }
            return !player.isNull();
        },
        15000))
        << "no player window";
    EXPECT_TRUE(browser_engine_mapped());
    // The play button stays disabled while a player window is open.
    EXPECT_FALSE(window_->play_button()->isEnabled());

    player->close();
    // The QPointer turns null only when the widget is deleted, so this waits for the window to be
    // destroyed, not merely hidden.
    ASSERT_TRUE(QTest::qWaitFor([&] { return player.isNull(); }, 10000));
    EXPECT_TRUE(window_->play_button()->isEnabled());
    EXPECT_TRUE(window_->previous_button()->isEnabled());
    EXPECT_TRUE(window_->next_button()->isEnabled());
}

} // namespace
