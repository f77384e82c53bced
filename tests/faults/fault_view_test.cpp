// SPDX-License-Identifier: GPL-3.0-or-later
// The main window against a site that fails in every way the demo site knows: the directory
// page broken, slow, endless or missing, and pictures that are bombs, cut short or no pictures
// at all. In each case the GUI thread keeps beating, the window ends up showing what it should,
// and every worker ends.

#include "app/main_window.hpp"
#include "app/picture_box.hpp"
#include "app/workers.hpp"
#include "directory/directory_page.hpp"
#include "directory/fetch.hpp"
#include "tests/support/heartbeat.hpp"
#include "tests/support/program.hpp"
#include "tests/support/qt_print.hpp"
#include "tools/demo_site/demo_site.hpp"

#include <QApplication>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>

using namespace zantiv;
using namespace std::chrono_literals;

namespace {

constexpr int settle_ms = 20'000;
// Far above any real frame time, far below a download: a GUI that waited for the network even
// once would miss it.
constexpr auto gui_gap_bound = 1000ms;

// Short limits so that a dripping, stalled or endless answer ends each case in seconds, yet
// long enough that a GUI thread waiting for one would miss the heartbeat bound.
const FetchLimits short_limits{1000ms, 2000ms, 16, 4000ms, std::size_t{8} << 20};

class FaultFixture : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(site_.start()); }
    // The program ends (after its workers, which would write into the next case) before the
    // site it talks to.
    void TearDown() override { program_.reset(); }

    // The program against `host`, from its own start (the loader runs) or with the main
    // window alone.
    void start(const std::string& host, testing_support::TestProgram::Start mode,
               const FetchLimits& limits = short_limits) {
        program_ = std::make_unique<testing_support::TestProgram>(host, mode, limits);
        window_ = program_->window();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.data()));
    }
    StreamState& state() const { return program_->state(); }

    // Runs the event loop with a heartbeat until every worker has ended.
    void run_until_workers_end() {
        ASSERT_TRUE(program_->workers_ended(settle_ms))
            << "a load or refresh is still running after " << settle_ms << " ms";
        heartbeat_.stop();
        EXPECT_GT(heartbeat_.beats(), 0);
        RecordProperty("longest_gui_gap_ms", static_cast<int>(heartbeat_.longest_gap().count()));
        EXPECT_LT(heartbeat_.longest_gap().count(), gui_gap_bound.count())
            << "the GUI thread stopped for " << heartbeat_.longest_gap().count() << " ms";
    }

    void expect_buttons(bool previous, bool next, bool play) {
        EXPECT_EQ(window_->previous_button()->isEnabled(), previous);
        EXPECT_EQ(window_->next_button()->isEnabled(), next);
        EXPECT_EQ(window_->play_button()->isEnabled(), play);
    }

    demo::DemoSite site_;
    std::unique_ptr<testing_support::TestProgram> program_;
    QPointer<MainWindow> window_;
    testing_support::Heartbeat heartbeat_;
};

// ---------------------------------------------------------------------------------------------
// The directory page.

struct DirectoryCase {
    const char* name;
    std::optional<demo::DirectoryMode> mode; // nullopt: nothing listens on the port
    // The loading label's text for an empty list; nullptr when the page still yields entries.
    const char* empty_message;
};

void PrintTo(const DirectoryCase& c, std::ostream* os) {
    *os << c.name;
}

const char* const cannot_download = "无法下载直播目录";
const char* const not_recognised = "直播目录无法识别";
const char* const cut_short = "直播目录下载不完整";
const char* const none_live = "现在没有直播";

const DirectoryCase directory_cases[] = {
    {"server_down", std::nullopt, cannot_download},
    {"empty_body", demo::DirectoryMode::empty_body, cannot_download},
    {"redirect_loop", demo::DirectoryMode::redirect_loop, cannot_download},
    {"redirect_to_file", demo::DirectoryMode::redirect_to_file, cannot_download},
    // Only the first bytes arrive before the stall limit ends the transfer.
    {"drip", demo::DirectoryMode::drip, cut_short},
    // The size or time limit cuts it; what arrived holds no item.
    {"endless", demo::DirectoryMode::endless, cut_short},
    {"server_error", demo::DirectoryMode::server_error, not_recognised},
    {"invalid_utf8", demo::DirectoryMode::invalid_utf8, not_recognised},
    {"no_item_marker", demo::DirectoryMode::no_item_marker, not_recognised},
    {"no_live_item", demo::DirectoryMode::no_live_item, none_live},
    // The items before the break are shown.
    {"reset_midway", demo::DirectoryMode::reset_midway, nullptr},
    {"with_nul", demo::DirectoryMode::with_nul, nullptr},
    {"end_marker_inside", demo::DirectoryMode::end_marker_inside, nullptr},
};

class DirectoryFault : public FaultFixture, public ::testing::WithParamInterface<DirectoryCase> {};

TEST_P(DirectoryFault, StaysResponsiveAndShowsWhatArrived) {
    const DirectoryCase& c = GetParam();
    std::string host = site_.host();
    if (c.mode) {
        site_.set_directory_mode(*c.mode);
    } else {
        host = demo::refused_host();
    }
    heartbeat_.start();
    start(host, testing_support::TestProgram::Start::load);
    run_until_workers_end();

    if (c.empty_message != nullptr) {
        EXPECT_EQ(state().stream_list.count(), 0);
        EXPECT_EQ(window_->counter_label()->text(), QStringLiteral("1/0"));
        EXPECT_EQ(window_->loading_label()->text(), QString::fromUtf8(c.empty_message));
        EXPECT_TRUE(window_->loading_label()->isVisible());
        EXPECT_FALSE(window_->loading_box()->isVisible());
        EXPECT_FALSE(window_->preview_box()->has_picture());
        expect_buttons(false, false, false);

        // The keys do nothing with nothing to show, and start no refresh.
        for (const Qt::Key key : {Qt::Key_Right, Qt::Key_Left, Qt::Key_Return}) {
            QTest::keyClick(window_.data(), key);
        }
        EXPECT_EQ(running_workers(), 0);
        EXPECT_EQ(window_->counter_label()->text(), QStringLiteral("1/0"));
        EXPECT_EQ(state().current_index.load(), 1);
        return;
    }

    const auto items = site_.items();
    ASSERT_FALSE(items.empty());
    const int count = static_cast<int>(items.size());
    EXPECT_EQ(state().stream_list.count(), count);
    EXPECT_EQ(window_->counter_label()->text(), QStringLiteral("1/%1").arg(count));
    EXPECT_EQ(window_->windowTitle().toStdString(), "Zantiv - " + items.front().title);
    EXPECT_FALSE(window_->loading_label()->isVisible());
    EXPECT_TRUE(window_->preview_box()->has_picture());
    EXPECT_TRUE(window_->author_box()->has_picture());
    expect_buttons(false, count > 1, true);
}

INSTANTIATE_TEST_SUITE_P(Faults, DirectoryFault, ::testing::ValuesIn(directory_cases),
                         [](const ::testing::TestParamInfo<DirectoryCase>& param_info) {
                             return std::string(param_info.param.name);
                         });

// The zantiv.directory messages of a test; the handler is the process's, so one at a time.
std::mutex directory_log_mutex;
QStringList directory_log; // guarded by directory_log_mutex

void keep_directory_log(QtMsgType, const QMessageLogContext& context, const QString& message) {
    if (QLatin1String(context.category) == QLatin1String("zantiv.directory")) {
        const std::lock_guard lock(directory_log_mutex);
        directory_log.append(message);
    }
}

// A page that the size limit cuts after its first items: those are shown, and the status line
// stays, saying that the list is incomplete, also after paging. The log names the limit.
TEST_F(FaultFixture, DirectoryCutAfterSomeItemsShowsThemAndSaysSo) {
    const std::string page_address = directory_page_address(site_.host());
    const Bytes page = fetch_url(page_address);
    const std::string_view item_marker = "<li><a target=\"duowan_gamelive_main\" href=\"";
    std::size_t third = page.find(item_marker);
    for (int i = 0; i < 2 && third != std::string::npos; ++i) {
        third = page.find(item_marker, third + 1);
    }
    ASSERT_NE(third, std::string::npos);
    FetchLimits limits = short_limits;
    limits.max_body_bytes = third + item_marker.size();
    const int arrived = static_cast<int>(
        parse_directory_page(page.substr(0, limits.max_body_bytes)).entries.size());
    ASSERT_GE(arrived, 2);
    ASSERT_LT(arrived, static_cast<int>(site_.items().size()));

    const QtMessageHandler previous = qInstallMessageHandler(keep_directory_log);
    heartbeat_.start();
    start(site_.host(), testing_support::TestProgram::Start::load, limits);
    run_until_workers_end();
    qInstallMessageHandler(previous);
    {
        const std::lock_guard lock(directory_log_mutex);
        const QString line =
            QString::fromStdString(page_address) + QStringLiteral(" cut by the body size limit");
        EXPECT_TRUE(std::any_of(directory_log.begin(), directory_log.end(),
                                [&](const QString& message) { return message.contains(line); }))
            << directory_log.join(QLatin1Char('\n')).toStdString();
    }
    EXPECT_EQ(state().stream_list.count(), arrived);
    EXPECT_EQ(window_->counter_label()->text(), QStringLiteral("1/%1").arg(arrived));
    EXPECT_TRUE(window_->preview_box()->has_picture());
    EXPECT_FALSE(window_->loading_box()->isVisible());
    EXPECT_TRUE(window_->loading_label()->isVisible());
    EXPECT_EQ(window_->loading_label()->text(), QString::fromUtf8(cut_short));
    expect_buttons(false, true, true);

    heartbeat_.start();
    QTest::keyClick(window_.data(), Qt::Key_Right);
    run_until_workers_end();
    EXPECT_EQ(window_->counter_label()->text(), QStringLiteral("2/%1").arg(arrived));
    EXPECT_TRUE(window_->loading_label()->isVisible());
    EXPECT_EQ(window_->loading_label()->text(), QString::fromUtf8(cut_short));
}

// ---------------------------------------------------------------------------------------------
// The pictures of an entry.

enum class Shown { nothing, what_arrived };

struct PictureCase {
    const char* name;
    const char* path; // on the demo site, for both the preview and the author picture
    Shown shown;
};

void PrintTo(const PictureCase& c, std::ostream* os) {
    *os << c.name;
}

const PictureCase picture_cases[] = {
    {"jpeg_bomb", "/fault/bomb.jpg", Shown::nothing},
    {"gif_bomb", "/fault/bomb.gif", Shown::nothing},
    // Qt decodes the part of a cut JPEG or GIF that arrived and fills the rest.
    {"truncated_jpeg", "/fault/truncated.jpg", Shown::what_arrived},
    {"truncated_gif", "/fault/truncated.gif", Shown::what_arrived},
    {"png", "/preview/1.png", Shown::nothing},
    {"html_page", "/fault/500", Shown::nothing},
    {"not_found_page", "/preview/gone/1.jpg", Shown::nothing},
    {"drip", "/fault/drip", Shown::nothing},
    {"endless", "/fault/endless", Shown::nothing},
    {"reset_midway", "/fault/reset", Shown::nothing},
    {"redirect_loop", "/fault/redirect-loop", Shown::nothing},
    {"redirect_to_file", "/fault/redirect-file", Shown::nothing},
};

class PictureFault : public FaultFixture, public ::testing::WithParamInterface<PictureCase> {};

void expect_shown(const PictureBox& box, Shown shown) {
    if (shown == Shown::nothing) {
        EXPECT_FALSE(box.has_picture());
        return;
    }
    ASSERT_TRUE(box.has_picture());
    for (const QImage& frame : box.picture().frames) {
        EXPECT_FALSE(frame.isNull());
        EXPECT_LE(static_cast<long long>(frame.width()) * frame.height(), max_picture_pixels);
    }
}

TEST_P(PictureFault, RefreshEndsWithTheButtonsEnabled) {
    const PictureCase& c = GetParam();
    const std::string fault = site_.address(c.path);
    const auto items = site_.items();
    ASSERT_GE(items.size(), 1u);
    // A second, ordinary entry, so that the next button has somewhere to go.
    start(site_.host(), testing_support::TestProgram::Start::window_only);
    state().stream_list.append(StreamEntry{"fault", fault, "", fault});
    state().stream_list.append(
        StreamEntry{"ordinary", items.front().preview_url, "", items.front().author_image_url});
    state().current_index = 1;
    heartbeat_.start();
    ASSERT_TRUE(program_->start_refresh());
    run_until_workers_end();

    EXPECT_EQ(window_->counter_label()->text(), QStringLiteral("1/2"));
    EXPECT_EQ(window_->windowTitle(), QStringLiteral("Zantiv - fault"));
    expect_shown(*window_->preview_box(), c.shown);
    expect_shown(*window_->author_box(), c.shown);
    EXPECT_FALSE(window_->loading_label()->isVisible());
    EXPECT_FALSE(window_->loading_box()->isVisible());
    expect_buttons(false, true, true);

    // Paging on from the broken entry still works.
    heartbeat_.start();
    QTest::keyClick(window_.data(), Qt::Key_Right);
    run_until_workers_end();
    EXPECT_EQ(window_->counter_label()->text(), QStringLiteral("2/2"));
    EXPECT_TRUE(window_->preview_box()->has_picture());
    EXPECT_TRUE(window_->author_box()->has_picture());
    expect_buttons(true, false, true);
}

INSTANTIATE_TEST_SUITE_P(Faults, PictureFault, ::testing::ValuesIn(picture_cases),
                         [](const ::testing::TestParamInfo<PictureCase>& param_info) {
                             return std::string(param_info.param.name);
                         });

} // namespace
