// The main window's texts as the user sees them: the caption as the window manager reads it
// (exactly "Zantiv - " and the title, whatever the title holds) and no tooltips, which are not
// part of the window's design.
#include "app/gui_channel.hpp"
#include "app/main_window.hpp"
#include "app/stream_view.hpp"
#include "directory/stream_list.hpp"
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
        GuiChannel::instance().open(qApp);
        create_stream_list();
        window_ = new MainWindow(main_window_site(QStringLiteral("127.0.0.1:8470")));
        window_->place_centred();
        window_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.data()));
    }
    void TearDown() override {
        EXPECT_TRUE(QTest::qWaitFor([&] { return running_ == 0; }, wait_ms));
        delete window_.data();
    }
    // A refresh of the entry at position 1 on its own thread, as the program runs it.
    void refresh() {
        ++running_;
        std::thread([this, generation = begin_refresh_generation()] {
            show_current_stream(generation);
            --running_;
        }).detach();
        ASSERT_TRUE(QTest::qWaitFor([&] { return running_ == 0; }, wait_ms));
    }

    QPointer<MainWindow> window_;
    std::atomic<int> running_{0};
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
        stream_list.reset();
        stream_list.append(StreamEntry{c.title, "", "", ""});
        current_index = 1;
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
    for (const QWidget* child : window_->findChildren<QWidget*>())
        EXPECT_EQ(child->toolTip(), QString()) << child->objectName().toStdString();
}

} // namespace
