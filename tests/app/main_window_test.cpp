// The main window under a real X server and window manager: its layout, the writes of a
// refresh in their order, paging, the empty list, and overtaken refreshes.

#include "app/gui_channel.hpp"
#include "app/link_box.hpp"
#include "app/main_window.hpp"
#include "app/picture_box.hpp"
#include "app/stream_view.hpp"
#include "directory/fetch.hpp"
#include "directory/stream_list.hpp"
#include "tests/support/main_window_start.hpp"
#include "tests/support/qt_print.hpp"
#include "tests/support/wait.hpp"

#include <QApplication>
#include <QBuffer>
#include <QFontInfo>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace zantiv;
using zantiv::testing_support::wait_until;

namespace {

std::string solid_bmp(int r, int g, int b) {
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(QColor(r, g, b));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "BMP");
    return bytes.toStdString();
}

// A small site: solid-colour pictures (optionally slow) and directory pages set per test.
class PictureSite {
public:
    PictureSite() {
        server_.Get(R"(/pic/(\d+)-(\d+)-(\d+)\.bmp)", [](const httplib::Request& req,
                                                         httplib::Response& res) {
            res.set_content(solid_bmp(std::stoi(req.matches[1]), std::stoi(req.matches[2]),
                                      std::stoi(req.matches[3])),
                            "image/bmp");
        });
        server_.Get(R"(/slow/(\d+)-(\d+)-(\d+)\.bmp)", [this](const httplib::Request& req,
                                                              httplib::Response& res) {
            ++slow_started_;
            std::this_thread::sleep_for(std::chrono::milliseconds(700));
            res.set_content(solid_bmp(std::stoi(req.matches[1]), std::stoi(req.matches[2]),
                                      std::stoi(req.matches[3])),
                            "image/bmp");
            ++slow_done_;
        });
        server_.Get("/index.php", [this](const httplib::Request&, httplib::Response& res) {
            const std::lock_guard lock(mutex_);
            res.set_content(page_, "text/html; charset=utf-8");
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!server_.is_running() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::yield();
        }
    }
    ~PictureSite() {
        server_.stop();
        thread_.join();
    }
    std::string host() const { return "127.0.0.1:" + std::to_string(port_); }
    std::string url(const std::string& path) const { return "http://" + host() + path; }
    void set_page(std::string page) {
        const std::lock_guard lock(mutex_);
        page_ = std::move(page);
    }
    std::atomic<int> slow_started_{0};
    std::atomic<int> slow_done_{0};

private:
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    std::string page_;
};

QColor centre_colour(const PictureBox* box) {
    if (!box->has_picture()) {
        return {};
    }
    const QImage& frame = box->picture().frames.front();
    return frame.pixelColor(frame.width() / 2, frame.height() / 2);
}

struct Case {
    const char* name;
    const char* parent;
    QRect geometry;
    const char* text; // nullptr: not a text control
    bool enabled;
};

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        set_fetch_limits(testing_support::short_fetch_limits());
        GuiChannel::instance().open(qApp);
        create_stream_list();
        window_ = new MainWindow(main_window_site(QStringLiteral("127.0.0.1:8470")));
        window_->place_centred();
    }
    void TearDown() override {
        GuiChannel::instance().set_observer({});
        // Let any refresh still running finish or stop before the window goes.
        EXPECT_TRUE(wait_until([this] { return running_refreshes_ == 0; }));
        delete window_.data();
    }

    void show_and_wait() {
        window_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.data()));
    }

    void fill_list(int count) {
        for (int i = 1; i <= count; ++i) {
            const int shade = 40 * i;
            stream_list.append({"title " + std::to_string(i),
                                site_.url("/pic/" + std::to_string(shade) + "-0-0.bmp"),
                                "http://x/?&channel=" + std::to_string(i) + "&subChannel=0&",
                                site_.url("/pic/0-" + std::to_string(shade) + "-0.bmp")});
        }
    }

    // A refresh on its own thread, as the program runs it, with the GUI thread free.
    void refresh_and_wait(std::uint64_t generation) {
        ++running_refreshes_;
        std::thread([this, generation] {
            show_current_stream(generation);
            --running_refreshes_;
        }).detach();
        wait_for_refreshes();
    }

    // The refresh has ended with the counter at `counter`.
    ::testing::AssertionResult settled_at(const char* counter) {
        return wait_until(
            [&] {
                return !window_->loading_label()->isVisible() &&
                       window_->counter_label()->text() == QLatin1String(counter);
            },
            10000,
            [&] {
                return window_->counter_label()->text().toStdString() + ", indicator " +
                       (window_->loading_label()->isVisible() ? "shown" : "hidden");
            });
    }

    void wait_for_refreshes() {
        ASSERT_TRUE(wait_until([this] { return running_refreshes_ == 0; }, 10000,
                               [this] { return std::to_string(running_refreshes_) + " running"; }));
    }

    PictureSite site_;
    QPointer<MainWindow> window_;
    std::atomic<int> running_refreshes_{0};
};

TEST_F(MainWindowTest, LayoutMatchesTheFixedDesign) {
    show_and_wait();
    const Case cases[] = {
        {"图片框1", "主窗口", {0, 0, 710, 470}, nullptr, true},
        {"加载提示", "图片框1", {0, 0, 130, 20}, "初始化", true},
        {"加载图片框", "图片框1", {0, 0, 16, 16}, nullptr, true},
        {"图片框3", "图片框1", {521, 326, 188, 144}, nullptr, true},
        {"作者图片框", "图片框3", {5, 5, 180, 135}, nullptr, true},
        {"上一个", "主窗口", {20, 480, 43, 24}, "<--", false},
        {"标签1", "主窗口", {74, 480, 86, 24}, "1/1", true},
        {"下一个", "主窗口", {166, 480, 43, 24}, "-->", false},
        {"按钮1", "主窗口", {220, 480, 90, 24}, "播放", false},
        {"标签2", "主窗口", {523, 473, 190, 20}, "", true},
        {"超级链接框1", "主窗口", {523, 490, 190, 20}, "http://127.0.0.1:8470/", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* widget = window_->findChild<QWidget*>(QString::fromUtf8(c.name));
        ASSERT_NE(widget, nullptr);
        EXPECT_EQ(widget->parentWidget()->objectName(), QString::fromUtf8(c.parent));
        EXPECT_EQ(widget->geometry(), c.geometry);
        EXPECT_TRUE(widget->isVisible());
        EXPECT_EQ(widget->isEnabled(), c.enabled);
        if (c.text != nullptr && *c.text != '\0') {
            const auto* label = qobject_cast<QLabel*>(widget);
            const auto* button = qobject_cast<QPushButton*>(widget);
            EXPECT_EQ(label ? label->text() : button->text(), QString::fromUtf8(c.text));
        }
    }

    // Colours of the picture boxes and labels.
    EXPECT_EQ(window_->preview_box()->background(), QColor(0, 0, 0));
    EXPECT_EQ(window_->author_frame()->background(), QColor(255, 255, 255));
    EXPECT_EQ(window_->author_box()->background(), QColor(0, 0, 0));
    EXPECT_EQ(window_->preview_box()->display_mode(), DisplayMode::stretch);
    EXPECT_EQ(window_->author_box()->display_mode(), DisplayMode::stretch);
    EXPECT_EQ(window_->author_frame()->display_mode(), DisplayMode::natural);
    EXPECT_EQ(window_->loading_box()->display_mode(), DisplayMode::natural);
    EXPECT_EQ(window_->loading_label()->palette().color(QPalette::WindowText),
              QColor(255, 255, 255));
    EXPECT_EQ(window_->loading_label()->palette().color(QPalette::Window), QColor(0, 0, 0));
    EXPECT_EQ(window_->loading_label()->alignment(), Qt::AlignCenter);
    EXPECT_EQ(window_->counter_label()->palette().color(QPalette::WindowText), QColor(0, 0, 0));
    EXPECT_EQ(window_->credit_label()->alignment(), Qt::AlignLeft | Qt::AlignVCenter);
    EXPECT_FALSE(window_->credit_label()->text().isEmpty());
    EXPECT_EQ(window_->link_box()->caption_colour(), QColor(0, 0, 255));
    EXPECT_EQ(window_->link_box()->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_TRUE(window_->play_button()->isDefault());

    // The counter's face is a Kai, 16 pixels, bold.
    const QFontInfo counter(window_->counter_label()->font());
    EXPECT_TRUE(counter.family().contains(QStringLiteral("Kai"), Qt::CaseInsensitive) ||
                counter.family().contains(QStringLiteral("楷")))
        << counter.family().toStdString();
    EXPECT_EQ(counter.pixelSize(), 16);
    EXPECT_TRUE(counter.bold());

    // Stacking, top first: the link over the credit, the indicator over the author frame.
    const auto index_of = [](QWidget* w) { return w->parentWidget()->children().indexOf(w); };
    EXPECT_GT(index_of(window_->link_box()), index_of(window_->credit_label()));
    EXPECT_GT(index_of(window_->credit_label()), index_of(window_->play_button()));
    EXPECT_GT(index_of(window_->play_button()), index_of(window_->counter_label()));
    EXPECT_GT(index_of(window_->counter_label()), index_of(window_->previous_button()));
    EXPECT_GT(index_of(window_->previous_button()), index_of(window_->next_button()));
    EXPECT_GT(index_of(window_->next_button()), index_of(window_->preview_box()));
    EXPECT_GT(index_of(window_->loading_label()), index_of(window_->loading_box()));
    EXPECT_GT(index_of(window_->loading_box()), index_of(window_->author_frame()));

    // Outer size 715 x 540 with frame and title bar, centred on the whole screen, fixed size.
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    const QRect outer((screen.width() - 715) / 2, (screen.height() - 540) / 2, 715, 540);
    EXPECT_TRUE(wait_until([&] { return window_->windowHandle()->frameGeometry() == outer; }, 3000,
                           [&] {
                               const QRect r = window_->windowHandle()->frameGeometry();
                               return QStringLiteral("%1,%2 %3x%4")
                                   .arg(r.x())
                                   .arg(r.y())
                                   .arg(r.width())
                                   .arg(r.height())
                                   .toStdString();
                           }));
    EXPECT_EQ(window_->minimumSize(), window_->maximumSize());
    EXPECT_FALSE(window_->windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(window_->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_TRUE(window_->windowTitle().startsWith(QStringLiteral("Zantiv - ")));
}

TEST_F(MainWindowTest, IndicatorPlacesTruncateTowardZero) {
    struct Place {
        int width, height;
        IndicatorPlaces expected;
    };
    const Place places[] = {
        {710, 470, {347, 227, 290, 251}}, {711, 470, {347, 227, 290, 251}},
        {10, 470, {-3, 227, -60, 251}},   {0, 0, {-8, -8, -65, 16}},
        {1, 1, {-7, -7, -64, 16}},
    };
    for (const Place& p : places) {
        const IndicatorPlaces got = indicator_places(p.width, p.height);
        EXPECT_EQ(got.picture_left, p.expected.picture_left) << p.width;
        EXPECT_EQ(got.picture_top, p.expected.picture_top) << p.height;
        EXPECT_EQ(got.label_left, p.expected.label_left) << p.width;
        EXPECT_EQ(got.label_top, p.expected.label_top) << p.height;
    }
}

TEST_F(MainWindowTest, RefreshWritesInOrderAndSetsButtonsByPosition) {
    fill_list(3);
    show_and_wait();
    std::vector<std::string> writes;
    GuiChannel::instance().set_observer([&](std::string_view what) { writes.emplace_back(what); });

    struct Step {
        int index;
        bool previous, next;
    };
    const Step steps[] = {{1, false, true}, {2, true, true}, {3, true, false}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.index);
        writes.clear();
        current_index = s.index;
        refresh_and_wait(latest_refresh_generation());

        std::vector<std::string> expected = {"图片框1.picture",
                                             "加载提示.visible=true",
                                             "加载提示.caption=初始化",
                                             "加载图片框.visible=true",
                                             "上一个.disabled=true",
                                             "下一个.disabled=true",
                                             "按钮1.disabled=true",
                                             "加载提示.caption=处理数据。",
                                             "标签1.caption",
                                             "主窗口.caption",
                                             "加载提示.caption=读取直播预览图",
                                             "图片框1.picture",
                                             "加载提示.caption=读取作者图片",
                                             "作者图片框.picture",
                                             "加载提示.caption=完毕。",
                                             "按钮1.disabled=false",
                                             "上一个.disabled=false",
                                             "下一个.disabled=false"};
        if (s.index == 1) {
            expected.emplace_back("上一个.disabled=true");
        }
        if (s.index == 3) {
            expected.emplace_back("下一个.disabled=true");
        }
        expected.emplace_back("加载图片框.visible=false");
        expected.emplace_back("加载提示.visible=false");
        EXPECT_EQ(writes, expected);

        EXPECT_EQ(window_->previous_button()->isEnabled(), s.previous);
        EXPECT_EQ(window_->next_button()->isEnabled(), s.next);
        EXPECT_TRUE(window_->play_button()->isEnabled());
        EXPECT_EQ(window_->counter_label()->text(), QStringLiteral("%1/3").arg(s.index));
        EXPECT_EQ(window_->windowTitle(), QStringLiteral("Zantiv - title %1").arg(s.index));
        EXPECT_EQ(centre_colour(window_->preview_box()), QColor(40 * s.index, 0, 0));
        EXPECT_EQ(centre_colour(window_->author_box()), QColor(0, 40 * s.index, 0));
        EXPECT_FALSE(window_->loading_box()->isVisible());
        EXPECT_FALSE(window_->loading_label()->isVisible());
    }
}

TEST_F(MainWindowTest, ListOfOneDisablesBothArrows) {
    fill_list(1);
    show_and_wait();
    current_index = 1;
    refresh_and_wait(latest_refresh_generation());
    EXPECT_EQ(window_->counter_label()->text(), QStringLiteral("1/1"));
    EXPECT_FALSE(window_->previous_button()->isEnabled());
    EXPECT_FALSE(window_->next_button()->isEnabled());
    EXPECT_TRUE(window_->play_button()->isEnabled());
}

TEST_F(MainWindowTest, FailedPreviewLeavesBoxEmptyAndStillEndsTheRefresh) {
    stream_list.append({"broken", "", "", site_.url("/pic/0-200-0.bmp")});
    stream_list.append({"html", site_.url("/index.php"), "", site_.url("/pic/0-100-0.bmp")});
    site_.set_page("<html><body>not a picture</body></html>");
    show_and_wait();
    for (int index : {1, 2}) {
        current_index = index;
        refresh_and_wait(latest_refresh_generation());
        EXPECT_FALSE(window_->preview_box()->has_picture());
        EXPECT_TRUE(window_->author_box()->has_picture());
        EXPECT_TRUE(window_->play_button()->isEnabled());
    }
}

TEST_F(MainWindowTest, ArrowsPageAndStopAtTheEnds) {
    fill_list(3);
    show_and_wait();
    current_index = 1;
    refresh_and_wait(latest_refresh_generation());

    // At the first entry the previous button moves nothing and starts no refresh.
    const std::uint64_t before = latest_refresh_generation();
    window_->previous_pressed();
    EXPECT_EQ(current_index.load(), 1);
    EXPECT_EQ(latest_refresh_generation(), before);
    EXPECT_FALSE(window_->previous_button()->isEnabled());

    // Right arrow on the keyboard pages like the next button.
    QTest::keyClick(window_.data(), Qt::Key_Right);
    EXPECT_EQ(current_index.load(), 2);
    ASSERT_TRUE(settled_at("2/3"));
    EXPECT_EQ(window_->windowTitle(), QStringLiteral("Zantiv - title 2"));
    EXPECT_TRUE(window_->previous_button()->isEnabled());
    EXPECT_TRUE(window_->next_button()->isEnabled());

    QTest::mouseClick(window_->next_button(), Qt::LeftButton);
    ASSERT_TRUE(settled_at("3/3"));
    EXPECT_FALSE(window_->next_button()->isEnabled());
    EXPECT_EQ(centre_colour(window_->preview_box()), QColor(120, 0, 0));

    // After a player window closes, both arrows are enabled even at the last entry; next
    // then moves nothing and disables itself.
    window_->next_button()->setEnabled(true);
    const std::uint64_t at_end = latest_refresh_generation();
    window_->next_pressed();
    EXPECT_EQ(current_index.load(), 3);
    EXPECT_EQ(latest_refresh_generation(), at_end);
    EXPECT_FALSE(window_->next_button()->isEnabled());

    QTest::keyClick(window_.data(), Qt::Key_Left);
    ASSERT_TRUE(settled_at("2/3"));
    window_->previous_pressed();
    ASSERT_TRUE(settled_at("1/3"));
    EXPECT_FALSE(window_->previous_button()->isEnabled());
    EXPECT_TRUE(window_->next_button()->isEnabled());
}

TEST_F(MainWindowTest, OvertakenRefreshNeverShowsItsEntry) {
    stream_list.append({"slow", site_.url("/slow/200-0-0.bmp"), "", site_.url("/pic/0-0-200.bmp")});
    stream_list.append({"fast", site_.url("/pic/0-200-0.bmp"), "", site_.url("/pic/0-0-100.bmp")});
    show_and_wait();
    current_index = 1;
    ++running_refreshes_;
    std::thread([this] {
        show_current_stream(latest_refresh_generation());
        --running_refreshes_;
    }).detach();
    ASSERT_TRUE(wait_until([&] { return site_.slow_started_ == 1; }, 5000));

    // A newer refresh of entry 2 starts while the first still downloads its preview.
    current_index = 2;
    const std::uint64_t newer = begin_refresh_generation();
    refresh_and_wait(newer);
    ASSERT_TRUE(wait_until([&] { return site_.slow_done_ == 1; }, 5000));
    wait_for_refreshes();

    EXPECT_EQ(centre_colour(window_->preview_box()), QColor(0, 200, 0));
    EXPECT_EQ(centre_colour(window_->author_box()), QColor(0, 0, 100));
    EXPECT_EQ(window_->windowTitle(), QStringLiteral("Zantiv - fast"));
    EXPECT_EQ(window_->counter_label()->text(), QStringLiteral("2/2"));
    EXPECT_TRUE(window_->previous_button()->isEnabled());
    EXPECT_FALSE(window_->next_button()->isEnabled());
}

struct EmptyCase {
    const char* name;
    const char* page; // nullptr: no server answers
    const char* message;
};

TEST_F(MainWindowTest, EmptyListSaysWhyAndKeepsButtonsDisabled) {
    const EmptyCase cases[] = {
        {"download failed", nullptr, "无法下载直播目录"},
        {"not recognised", "<html><body>Service unavailable</body></html>", "直播目录无法识别"},
        {"none live",
         "<ul><li><a target=\"duowan_gamelive_main\" href=\"http://x/1\" title=\"a\">"
         "<span><img src=\"http://x/a.jpg\"></span></a></li></ul>",
         "现在没有直播"},
    };
    show_and_wait();
    for (const EmptyCase& c : cases) {
        SCOPED_TRACE(c.name);
        create_stream_list();
        window_->counter_label()->setText(QStringLiteral("1/1"));
        std::string host = "127.0.0.1:1";
        if (c.page != nullptr) {
            site_.set_page(c.page);
            host = site_.host();
        }
        ++running_refreshes_;
        std::thread([this, host] {
            LoaderSeam seam;
            seam.write_counter = [](const Text& caption) {
                const QString text = QString::fromStdString(caption);
                GuiChannel::instance().write(
                    "标签1.caption", [text] { main_window()->counter_label()->setText(text); });
            };
            seam.show_current_stream = [] { show_current_stream(latest_refresh_generation()); };
            load_stream_list(host, seam);
            --running_refreshes_;
        }).detach();
        wait_for_refreshes();
        EXPECT_EQ(stream_list.count(), 0);
        EXPECT_EQ(window_->counter_label()->text(), QStringLiteral("1/0"));
        EXPECT_EQ(window_->loading_label()->text(), QString::fromUtf8(c.message));
        EXPECT_TRUE(window_->loading_label()->isVisible());
        EXPECT_FALSE(window_->loading_box()->isVisible());
        EXPECT_FALSE(window_->previous_button()->isEnabled());
        EXPECT_FALSE(window_->next_button()->isEnabled());
        EXPECT_FALSE(window_->play_button()->isEnabled());
        window_->loading_box()->setVisible(true);
    }
}

TEST(GuiChannelTest, ClosedChannelRefusesAtOnceAndReleasesWaitingWorkers) {
    QObject context;
    GuiChannel& channel = GuiChannel::instance();
    channel.open(&context);

    // A worker's write waits for the GUI thread; closing releases it without running it.
    std::atomic<int> result{-1};
    std::atomic<bool> ran{false};
    std::thread worker([&] { result = channel.write("w", [&] { ran = true; }) ? 1 : 0; });
    // The GUI thread does not process events here, so the write stays queued.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (channel.waiting() == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
    EXPECT_EQ(channel.waiting(), 1);
    channel.close();
    worker.join();
    EXPECT_EQ(result.load(), 0);
    QCoreApplication::processEvents();
    EXPECT_FALSE(ran.load());

    // Once closed, writes from a worker return false at once.
    std::thread late([&] { result = channel.write("late", [&] { ran = true; }) ? 1 : 0; });
    late.join();
    EXPECT_EQ(result.load(), 0);
    EXPECT_FALSE(ran.load());
    channel.open(qApp);
}

} // namespace
