// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's texts as the user sees them: the caption as the window manager reads it
// (exactly "Zantiv - " and the title, whatever the title holds) and no tooltips, which are not
// part of the window's design.
#include "app/main_window.hpp"
#include "tests/support/program.hpp"
#include "tests/support/qt_print.hpp"
#include "tests/support/window_name.hpp"

#include <QApplication>
#include <QPointer>
#include <QTest>
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

using namespace zantiv;

namespace {

constexpr int wait_ms = 10'000;

class MainWindowText : public testing::Test {
protected:
    void SetUp() override {
        program_ = std::make_unique<testing_support::TestProgram>(
            "127.0.0.1:1", testing_support::TestProgram::Start::window_only);
        window_ = program_->window();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.data()));
    }
    void TearDown() override { program_.reset(); }
    // A refresh of the entry on show, on its own thread, as the program runs it.
    void refresh() {
        ASSERT_TRUE(program_->start_refresh());
        ASSERT_TRUE(program_->workers_ended(wait_ms));
    }

    std::unique_ptr<testing_support::TestProgram> program_;
    QPointer<MainWindow> window_;
};

TEST_F(MainWindowText, CaptionIsExactlyZantivAndTheTitle) {
    struct Case {
        const char* name;
        std::string title; // GB18030, as the directory gives it
        std::string caption;
    };
    const Case cases[] = {
        {"placeholder", "a[*]b", "Zantiv - a[*]b"},
        {"only placeholders", "[*][*][*]", "Zantiv - [*][*][*]"},
        {"Chinese", "\xD6\xB1\xB2\xA5[*]", "Zantiv - 直播[*]"},
        {"empty", "", "Zantiv - "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        program_->state().stream_list.append(StreamEntry{c.title, "", "", ""});
        program_->state().current_index = program_->state().stream_list.count();
        refresh();
        EXPECT_EQ(window_->windowTitle().toStdString(), c.caption);
        testing_support::WindowName name;
        static_cast<void>(QTest::qWaitFor(
            [&] {
                name = testing_support::window_name(window_->winId());
                return name.net_wm_name == c.caption;
            },
            2000));
        EXPECT_EQ(name.net_wm_name, c.caption);
    }
}

TEST_F(MainWindowText, NoControlHasATooltip) {
    EXPECT_EQ(window_->toolTip(), QString());
    for (const QWidget* child : window_->findChildren<QWidget*>()) {
        EXPECT_EQ(child->toolTip(), QString()) << child->objectName().toStdString();
    }
}

} // namespace
