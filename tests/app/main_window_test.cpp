// SPDX-License-Identifier: GPL-3.0-or-later
// The main window under a real X server and window manager: its layout, the writes of a
// refresh in their order, paging, the empty list, and overtaken refreshes.

#include "app/button_rules.hpp"
#include "app/gui_channel.hpp"
#include "app/link_box.hpp"
#include "app/main_window.hpp"
#include "app/picture_box.hpp"
#include "app/workers.hpp"
#include "assets/assets.hpp"
#include "pictures/decode_budget.hpp"
#include "tests/support/gui_channel_access.hpp"
#include "tests/support/local_server.hpp"
#include "tests/support/program.hpp"
#include "tests/support/qt_print.hpp"
#include "tests/support/wait.hpp"

#include <QApplication>
#include <QBuffer>
#include <QCursor>
#include <QFontInfo>
#include <QIcon>
#include <QLoggingCategory>
#include <QScreen>
#include <QTest>
#include <QThread>
#include <QWindow>

#include <gtest/gtest.h>
#include <httplib.h>

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace zantiv;
using zantiv::testing_support::GuiChannelAccess;
using zantiv::testing_support::LocalServer;
using zantiv::testing_support::TestProgram;
using zantiv::testing_support::wait_until;

namespace {

// Tests identify pictures by their centre pixel, so one colour is enough. The image is a 64 x 48
// BMP, returned as the raw bytes a route sends.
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
    std::string host() const { return server_.host(); }
    std::string url(const std::string& path) const { return server_.url(path); }
    void set_page(std::string page) {
        const std::lock_guard lock(mutex_);
        page_ = std::move(page);
    }
    // These counters are atomic because the route handlers run on the server's threads while the
    // test reads them.
    std::atomic<int> slow_started_{0};
    std::atomic<int> slow_done_{0};

private:
    void routes(httplib::Server& server) {
        // The path carries the colour, so /pic/40-0-0.bmp answers a picture whose every pixel is
        // red 40, green 0, blue 0.
        server.Get(R"(/pic/(\d+)-(\d+)-(\d+)\.bmp)", [](const httplib::Request& req,
                                                        httplib::Response& res) {
            res.set_content(solid_bmp(std::stoi(req.matches[1]), std::stoi(req.matches[2]),
                                      std::stoi(req.matches[3])),
                            "image/bmp");
        });
        server.Get(R"(/slow/(\d+)-(\d+)-(\d+)\.bmp)", [this](const httplib::Request& req,
                                                             httplib::Response& res) {
            // The start is counted before the 700 ms sleep, so a test can see that a download is
            // under way and act during it.
            ++slow_started_;
            std::this_thread::sleep_for(std::chrono::milliseconds(700));
            res.set_content(solid_bmp(std::stoi(req.matches[1]), std::stoi(req.matches[2]),
                                      std::stoi(req.matches[3])),
                            "image/bmp");
            ++slow_done_;
        });
        server.Get("/index.php", [this](const httplib::Request&, httplib::Response& res) {
            // set_page runs on the test thread while this handler runs on a server thread. Both
            // take mutex_.
            const std::lock_guard lock(mutex_);
            res.set_content(page_, "text/html; charset=utf-8");
        });
    }

    std::mutex mutex_;
    std::string page_;
    // Declared last, the server is constructed after the mutex and page its routes use, and
    // destroyed before them.
    LocalServer server_{[this](httplib::Server& server) { routes(server); }};
};

// An empty box yields an invalid QColor, which equals no real colour, so the comparisons after it
// fail. Only the first frame is sampled.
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
        // The pointer may rest where an earlier test clicked (on the link, say); over a control
        // it would give it its hover look.
        QCursor::setPos(0, 0);
        program_ = std::make_unique<TestProgram>(site_.host(), TestProgram::Start::window_only);
        window_ = program_->window();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.data()));
    }
    void TearDown() override { program_.reset(); }

    StreamList& list() const { return program_->state().stream_list; }
    std::atomic<int>& index() const { return program_->state().current_index; }

    // Entry i gets a red preview and a green author picture of shade 40 * i. For example, entry 3
    // gets /pic/120-0-0.bmp and /pic/0-120-0.bmp. The third field carries channel i.
    void fill_list(int count) {
        for (int i = 1; i <= count; ++i) {
            const int shade = 40 * i;
            list().append({"title " + std::to_string(i),
                           site_.url("/pic/" + std::to_string(shade) + "-0-0.bmp"),
                           "http://x/?&channel=" + std::to_string(i) + "&subChannel=0&",
                           site_.url("/pic/0-" + std::to_string(shade) + "-0.bmp")});
        }
    }

    // A refresh on its own thread, as an arrow press starts it, with the GUI thread free.
    void refresh_and_wait() {
        ASSERT_TRUE(program_->start_refresh());
        ASSERT_TRUE(program_->workers_ended());
    }

    // The refresh has ended with the counter at `counter`.
    ::testing::AssertionResult settled_at(const char* counter) {
        // The helper waits up to 10 s for the counter text.
        return program_->shows(QString::fromUtf8(counter), 10000);
    }

    PictureSite site_;
    std::unique_ptr<TestProgram> program_;
    QPointer<MainWindow> window_;
};

TEST_F(MainWindowTest, LayoutMatchesTheFixedDesign) {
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
        {"超级链接框1", "主窗口", {523, 490, 190, 20}, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* widget = window_->findChild<QWidget*>(QString::fromUtf8(c.name));
        ASSERT_NE(widget, nullptr);
        // Each geometry is relative to the parent named here, so the parent must be checked for
        // the geometry to mean anything.
        EXPECT_EQ(widget->parentWidget()->objectName(), QString::fromUtf8(c.parent));
        EXPECT_EQ(widget->geometry(), c.geometry);
        EXPECT_TRUE(widget->isVisible());
        EXPECT_EQ(widget->isEnabled(), c.enabled);
        // A null or empty text is not compared. The credit text is checked separately, only for
        // being non-empty.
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
    EXPECT_EQ(window_->link_box()->text().toStdString(), "http://" + site_.host() + "/");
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
    // The window is centred on the full screen geometry, with integer halves. On a 1920 x 1080
    // screen the frame is expected at (602, 270).
    const QRect outer((screen.width() - 715) / 2, (screen.height() - 540) / 2, 715, 540);
    // The window manager places the frame after the window is shown, so the position is polled for
    // up to 3 s instead of being read once.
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
    // Equal minimum and maximum sizes are what fix the size.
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
    // The expected lefts and tops match centring a 16-pixel indicator and a 130-pixel label, as in
    // (width - 16) / 2. At width 1 that gives -7.5, which truncates toward zero to -7, where
    // rounding down would give -8. The label's top is 16 at both heights 0 and 1.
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

// Follows the window's writes as the GUI thread applies them: every setter logs what it set
// ("wrote 上一个.enabled=false", zantiv.app at debug) right after setting it, and at that moment
// the setting named is read back from the control. What is recorded is the control's real state
// after the write, not what the code meant to do.
class AppliedWrites {
public:
    // A Qt message handler is a plain function with no context, so the window and the list it
    // fills are kept in statics. That allows only one instance at a time, and copies are deleted.
    explicit AppliedWrites(QWidget* window) {
        window_ = window;
        seen_ = &seen_by_this;
        QLoggingCategory::setFilterRules(QStringLiteral("zantiv.app.debug=true"));
        previous_ = qInstallMessageHandler(&AppliedWrites::handle);
    }
    // The earlier handler is restored first. seen_ is cleared last, so nothing is pushed into this
    // object's list once it is gone.
    ~AppliedWrites() {
        qInstallMessageHandler(previous_);
        QLoggingCategory::setFilterRules(QString());
        seen_ = nullptr;
    }
    AppliedWrites(const AppliedWrites&) = delete;
    AppliedWrites& operator=(const AppliedWrites&) = delete;

    // take() hands over what was recorded so far and leaves the list empty.
    std::vector<std::string> take() { return std::exchange(seen_by_this, {}); }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text) {
        static const QString prefix = QStringLiteral("wrote ");
        // Messages from worker threads, from other categories, or without the "wrote " prefix are
        // passed on to the earlier handler when there is one. The record therefore holds only
        // writes applied on the GUI thread.
        if (QThread::currentThread() != qApp->thread() || seen_ == nullptr ||
            context.category == nullptr || std::strcmp(context.category, "zantiv.app") != 0 ||
            !text.startsWith(prefix)) {
            if (previous_ != nullptr) {
                previous_(type, context, text);
            }
            return;
        }
        // "<control>.<setting>=<value as written>": only the names are used.
        const QString name = text.mid(prefix.size()).section(QLatin1Char('='), 0, 0);
        const QString control_name = name.section(QLatin1Char('.'), 0, 0);
        const QByteArray setting = name.section(QLatin1Char('.'), 1).toUtf8();
        QObject* control = window_;
        // The window itself matches by its own object name, as "主窗口.caption" does. Any other
        // control is searched for among the window's descendants.
        if (control != nullptr && control->objectName() != control_name) {
            control = control->findChild<QObject*>(control_name);
        }
        if (control == nullptr) {
            seen_->push_back(name.toStdString() + " (no such control)");
            return;
        }
        seen_->push_back(name.toStdString() + "=" +
                         describe(control->property(setting.constData())));
    }

    static std::string describe(const QVariant& value) {
        // A picture is reduced to "empty" or "picture" so that the expected lists do not depend on
        // pixel data. An invalid variant means the control has no property of that name.
        if (value.metaType() == QMetaType::fromType<Picture>()) {
            return value.value<Picture>().empty() ? "empty" : "picture";
        }
        if (value.metaType() == QMetaType::fromType<bool>()) {
            return value.toBool() ? "true" : "false";
        }
        if (!value.isValid()) {
            return "(no such setting)";
        }
        return value.toString().toStdString();
    }

    std::vector<std::string> seen_by_this;
    // window_ is a QPointer, so a destroyed window leads to "(no such control)" rather than to a
    // dangling pointer.
    static inline QPointer<QWidget> window_;
    static inline std::vector<std::string>* seen_ = nullptr;
    static inline QtMessageHandler previous_ = nullptr;
};

TEST_F(MainWindowTest, RefreshWritesInOrderAndSetsButtonsByPosition) {
    fill_list(3);

    struct Step {
        int index;
        bool previous, next;
    };
    // Each step gives a position in a list of three and the previous and next states expected
    // after its refresh.
    const Step steps[] = {{1, false, true}, {2, true, true}, {3, true, false}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.index);
        index() = s.index;
        // The recorder is made anew for each step, so it holds only the writes of that step's
        // refresh.
        AppliedWrites applied(window_);
        refresh_and_wait();

        const std::string n = std::to_string(s.index);
        // A refresh first clears the preview, shows the indicator and disables all three buttons.
        // It then writes the counter, the caption and both pictures, and enables all three
        // buttons. Only then does it disable the arrow that has nowhere to go; at index 1 that is
        // a second write to 上一个. The indicator is hidden last.
        std::vector<std::string> expected = {
            "图片框1.picture=empty",        "加载提示.visible=true",
            "加载提示.text=初始化",         "加载图片框.visible=true",
            "上一个.enabled=false",         "下一个.enabled=false",
            "按钮1.enabled=false",          "加载提示.text=处理数据。",
            "标签1.text=" + n + "/3",       "主窗口.caption=Zantiv - title " + n,
            "加载提示.text=读取直播预览图", "图片框1.picture=picture",
            "加载提示.text=读取作者图片",   "作者图片框.picture=picture",
            "加载提示.text=完毕。",         "按钮1.enabled=true",
            "上一个.enabled=true",          "下一个.enabled=true"};
        if (s.index == 1) {
            expected.emplace_back("上一个.enabled=false");
        }
        if (s.index == 3) {
            expected.emplace_back("下一个.enabled=false");
        }
        expected.emplace_back("加载图片框.visible=false");
        expected.emplace_back("加载提示.visible=false");
        EXPECT_EQ(applied.take(), expected);

        EXPECT_EQ(window_->previous_button()->isEnabled(), s.previous);
        EXPECT_EQ(window_->next_button()->isEnabled(), s.next);
        EXPECT_TRUE(window_->play_button()->isEnabled());
        EXPECT_EQ(window_->windowTitle(), QStringLiteral("Zantiv - title %1").arg(s.index));
        EXPECT_EQ(centre_colour(window_->preview_box()), QColor(40 * s.index, 0, 0));
        EXPECT_EQ(centre_colour(window_->author_box()), QColor(0, 40 * s.index, 0));
    }
}

TEST(ButtonRules, EnableByPositionInTheList) {
    struct Rule {
        int index, count;
        ButtonStates expected;
    };
    // Each ButtonStates is ordered as previous, next, play.
    const Rule rules[] = {
        {1, 1, {false, false, true}}, {1, 3, {false, true, true}},  {2, 3, {true, true, true}},
        {3, 3, {true, false, true}},  {1, 0, {false, true, false}},
    };
    for (const Rule& r : rules) {
        const ButtonStates got = buttons_at(r.index, r.count);
        EXPECT_EQ(got, r.expected)
            << r.index << " of " << r.count << ": " << got.previous << got.next << got.play;
    }
}

TEST_F(MainWindowTest, ListOfOneDisablesBothArrows) {
    fill_list(1);
    index() = 1;
    refresh_and_wait();
    EXPECT_EQ(window_->counter_label()->text(), QStringLiteral("1/1"));
    EXPECT_FALSE(window_->previous_button()->isEnabled());
    EXPECT_FALSE(window_->next_button()->isEnabled());
    EXPECT_TRUE(window_->play_button()->isEnabled());
}

TEST_F(MainWindowTest, FailedPreviewLeavesBoxEmptyAndStillEndsTheRefresh) {
    // Entry 1 has no preview address, and entry 2's preview address answers HTML. Either way the
    // preview box stays empty, while the author picture still loads and play is enabled.
    list().append({"broken", "", "", site_.url("/pic/0-200-0.bmp")});
    list().append({"html", site_.url("/index.php"), "", site_.url("/pic/0-100-0.bmp")});
    site_.set_page("<html><body>not a picture</body></html>");
    for (int at : {1, 2}) {
        index() = at;
        refresh_and_wait();
        EXPECT_FALSE(window_->preview_box()->has_picture());
        EXPECT_TRUE(window_->author_box()->has_picture());
        EXPECT_TRUE(window_->play_button()->isEnabled());
    }
}

TEST_F(MainWindowTest, ArrowsPageAndStopAtTheEnds) {
    fill_list(3);
    index() = 1;
    refresh_and_wait();
    // Each started refresh takes a new turn number, so an unchanged number means no refresh was
    // started.
    const auto generation = [&] { return program_->state().refresh_turns.latest().number; };

    // At the first entry the previous button moves nothing and starts no refresh.
    const std::uint64_t before = generation();
    // The button is forced on as it would be after a player window closes. A click at the first
    // entry must leave the index alone and disable the button again.
    window_->previous_button()->setEnabled(true);
    window_->previous_button()->click();
    EXPECT_EQ(index().load(), 1);
    EXPECT_EQ(generation(), before);
    EXPECT_FALSE(window_->previous_button()->isEnabled());

    // Right arrow on the keyboard pages like the next button.
    QTest::keyClick(window_.data(), Qt::Key_Right);
    // The index moves as soon as the key is handled. The refresh it starts is awaited on the next
    // line.
    EXPECT_EQ(index().load(), 2);
    ASSERT_TRUE(settled_at("2/3"));
    EXPECT_EQ(window_->windowTitle(), QStringLiteral("Zantiv - title 2"));
    EXPECT_TRUE(window_->previous_button()->isEnabled());
    EXPECT_TRUE(window_->next_button()->isEnabled());

    QTest::mouseClick(window_->next_button(), Qt::LeftButton);
    ASSERT_TRUE(settled_at("3/3"));
    EXPECT_FALSE(window_->next_button()->isEnabled());
    // Entry 3's preview is red 120, which is 40 * 3.
    EXPECT_EQ(centre_colour(window_->preview_box()), QColor(120, 0, 0));

    // After a player window closes, both arrows are enabled even at the last entry; next
    // then moves nothing and disables itself.
    window_->next_button()->setEnabled(true);
    const std::uint64_t at_end = generation();
    window_->next_button()->click();
    EXPECT_EQ(index().load(), 3);
    EXPECT_EQ(generation(), at_end);
    EXPECT_FALSE(window_->next_button()->isEnabled());

    QTest::keyClick(window_.data(), Qt::Key_Left);
    ASSERT_TRUE(settled_at("2/3"));
    window_->previous_button()->click();
    ASSERT_TRUE(settled_at("1/3"));
    EXPECT_FALSE(window_->previous_button()->isEnabled());
    EXPECT_TRUE(window_->next_button()->isEnabled());
}

TEST_F(MainWindowTest, OvertakenRefreshNeverShowsItsEntry) {
    list().append({"slow", site_.url("/slow/200-0-0.bmp"), "", site_.url("/pic/0-0-200.bmp")});
    list().append({"fast", site_.url("/pic/0-200-0.bmp"), "", site_.url("/pic/0-0-100.bmp")});
    index() = 1;
    ASSERT_TRUE(program_->start_refresh());
    // The test waits until the slow preview has begun, so that the second refresh overtakes the
    // first in the middle of its download.
    ASSERT_TRUE(wait_until([&] { return site_.slow_started_ == 1; }, 5000));

    // A newer refresh of entry 2 starts while the first still downloads its preview.
    index() = 2;
    ASSERT_TRUE(program_->start_refresh());
    ASSERT_TRUE(program_->workers_ended());
    // The slow download did finish, yet the checks below show that its red picture and its title
    // never reached the window.
    EXPECT_EQ(site_.slow_done_, 1);

    EXPECT_EQ(centre_colour(window_->preview_box()), QColor(0, 200, 0));
    EXPECT_EQ(centre_colour(window_->author_box()), QColor(0, 0, 100));
    EXPECT_EQ(window_->windowTitle(), QStringLiteral("Zantiv - fast"));
    EXPECT_EQ(window_->counter_label()->text(), QStringLiteral("2/2"));
    // At 2 of 2, previous is enabled and next is disabled.
    EXPECT_TRUE(window_->previous_button()->isEnabled());
    EXPECT_FALSE(window_->next_button()->isEnabled());
}

// Pictures at /e<entry>/<preview|author>, each request counted. The first entry's preview is a
// 1000 x 1000 picture (its decode reckons 8 MB of the decode budget) and, once held, waits
// before answering until the test lets it go.
class CountingSite {
public:
    std::string url(const std::string& path) const { return server_.url(path); }
    int requests(const std::string& path) const {
        const std::lock_guard lock(mutex_);
        const auto found = requests_.find(path);
        return found == requests_.end() ? 0 : found->second;
    }
    void hold_first_preview() {
        const std::lock_guard lock(mutex_);
        held_ = true;
    }
    void let_go() {
        {
            const std::lock_guard lock(mutex_);
            held_ = false;
        }
        released_.notify_all();
    }
    // The destructor body runs before the members are destroyed, so a handler waiting on released_
    // is woken before the server and the mutex go.
    ~CountingSite() { let_go(); }
    CountingSite(const CountingSite&) = delete;
    CountingSite& operator=(const CountingSite&) = delete;
    CountingSite() = default;

private:
    void routes(httplib::Server& server) {
        server.Get(R"(/e(\d)/(preview|author))", [this](const httplib::Request& req,
                                                        httplib::Response& res) {
            // The count is taken under the lock. wait_for releases the lock while it waits, and
            // gives up after 20 s when the test never lets go.
            std::unique_lock lock(mutex_);
            ++requests_[req.path];
            // Only /e1/preview is large and can be held. held_ starts false, so without
            // hold_first_preview it answers at once.
            const bool large = req.path == "/e1/preview";
            if (large) {
                released_.wait_for(lock, std::chrono::seconds(20), [&] { return !held_; });
            }
            lock.unlock();
            if (large) {
                QImage image(1000, 1000, QImage::Format_RGB32);
                image.fill(Qt::red);
                QByteArray bytes;
                QBuffer buffer(&bytes);
                buffer.open(QIODevice::WriteOnly);
                image.save(&buffer, "BMP");
                res.set_content(bytes.toStdString(), "image/bmp");
            } else {
                // Every other picture is a small blue-200 BMP.
                res.set_content(solid_bmp(0, 0, 200), "image/bmp");
            }
        });
    }

    mutable std::mutex mutex_;
    std::condition_variable released_;
    std::map<std::string, int> requests_;
    bool held_ = false;
    LocalServer server_{[this](httplib::Server& server) { routes(server); }};
};

// Runs `action` on the GUI thread inside the window's write of the status `text`, before the
// refresh that wrote it goes on (every setter logs what it set, zantiv.app at debug).
class OnStatus {
public:
    OnStatus(QString text, std::function<void()> action) {
        // The action fires on the exact log line of a status write, for example "wrote
        // 加载提示.text=读取作者图片".
        text_ = QStringLiteral("wrote 加载提示.text=") + text;
        action_ = std::move(action);
        QLoggingCategory::setFilterRules(QStringLiteral("zantiv.app.debug=true"));
        previous_ = qInstallMessageHandler(&OnStatus::handle);
    }
    ~OnStatus() {
        qInstallMessageHandler(previous_);
        QLoggingCategory::setFilterRules(QString());
        action_ = {};
    }
    OnStatus(const OnStatus&) = delete;
    OnStatus& operator=(const OnStatus&) = delete;

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& text) {
        // std::exchange empties action_ before calling it, so the action runs once, and a status
        // write made inside it cannot start it again.
        if (QThread::currentThread() == qApp->thread() && text == text_ && action_) {
            std::exchange(action_, {})();
            return;
        }
        // Other "wrote" lines from the GUI thread are dropped rather than passed on. Only messages
        // outside that filter reach the earlier handler.
        if (QThread::currentThread() == qApp->thread() &&
            text.startsWith(QStringLiteral("wrote"))) {
            return;
        }
        if (previous_ != nullptr) {
            previous_(type, context, text);
        }
    }

    static inline QString text_;
    static inline std::function<void()> action_;
    static inline QtMessageHandler previous_ = nullptr;
};

// A refresh that a newer one has overtaken starts no download and decodes nothing more, however
// far it had come: overtaken as it says which picture it reads next, or while the preview's
// download is under way, with the decode budget so full that a decode would have to wait.
TEST_F(MainWindowTest, AnOvertakenRefreshDownloadsAndDecodesNothingMore) {
    enum class When { before_preview, before_author, during_preview };
    const struct {
        const char* name;
        When when;
        // The number of requests /e1/preview is expected to receive in that case.
        int first_preview_requests;
    } cases[] = {
        {"before its preview", When::before_preview, 0},
        {"before its author picture", When::before_author, 1},
        {"while its preview downloads", When::during_preview, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a fresh site and a fresh program, so request counts and refresh turns
        // start from nothing.
        CountingSite counting;
        program_.reset();
        program_ = std::make_unique<TestProgram>(site_.host(), TestProgram::Start::window_only);
        window_ = program_->window();
        for (int i = 1; i <= 2; ++i) {
            const std::string entry = "/e" + std::to_string(i);
            list().append({"title " + std::to_string(i), counting.url(entry + "/preview"), "",
                           counting.url(entry + "/author")});
        }
        // EXPECT rather than ASSERT is used here because the lambda may run inside the message
        // handler.
        const auto overtake = [&] {
            index() = 2;
            EXPECT_TRUE(program_->start_refresh());
        };
        index() = 1;
        if (c.when == When::during_preview) {
            DecodeBudget& budget = process_decode_budget();
            // Room for the second entry's small pictures only.
            std::optional<DecodeBudget::Reservation> held =
                budget.reserve(budget.available() - 1024 * 1024);
            ASSERT_TRUE(held);
            // The hold is set before the refresh starts, so the first preview request blocks in
            // the server.
            counting.hold_first_preview();
            ASSERT_TRUE(program_->start_refresh());
            ASSERT_TRUE(wait_until([&] { return counting.requests("/e1/preview") == 1; }));
            overtake();
            // The preview is let go only after the overtaking, so its download ends when the
            // refresh is already overtaken and its decode could not get the budget.
            counting.let_go();
            // The overtaken refresh ends without waiting for the budget (30 s).
            EXPECT_TRUE(settled_at("2/2"));
        } else {
            // In the write order, the "读取直播预览图" status comes before the preview download, so that
            // hook leaves /e1/preview unrequested. The "读取作者图片" status comes after the preview is
            // read, so that hook leaves one request.
            const OnStatus hook(c.when == When::before_preview ? QStringLiteral("读取直播预览图")
                                                               : QStringLiteral("读取作者图片"),
                                overtake);
            ASSERT_TRUE(program_->start_refresh());
            EXPECT_TRUE(settled_at("2/2"));
        }
        EXPECT_EQ(counting.requests("/e1/preview"), c.first_preview_requests);
        // In no case does the overtaken refresh request the first entry's author picture.
        EXPECT_EQ(counting.requests("/e1/author"), 0);
        EXPECT_EQ(counting.requests("/e2/preview"), 1);
        EXPECT_EQ(counting.requests("/e2/author"), 1);
        EXPECT_EQ(window_->windowTitle(), QStringLiteral("Zantiv - title 2"));
        // Every small picture on this site is blue 200, so this is entry 2's author picture.
        EXPECT_EQ(centre_colour(window_->author_box()), QColor(0, 0, 200));
        // The program is reset before counting leaves scope, so the program goes before the site
        // it downloads from.
        program_.reset();
    }
}

// The address space the process has mapped now, in bytes.
rlim_t mapped_bytes() {
    // The VmSize line reads like "VmSize:   123456 kB". std::stoll skips the leading spaces and
    // stops at " kB", and the kB are turned into bytes. The result is 0 when the line is missing.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmSize:", 0) == 0) {
            return static_cast<rlim_t>(std::stoll(line.substr(7))) * 1024;
        }
    }
    return 0;
}

// An arrow press whose refresh thread cannot start (no room for its stack) must not stop the
// refresh under way: that one ends normally and the window is not left with the indicator
// turning and the buttons disabled.
TEST_F(MainWindowTest, ARefreshThatCannotStartOvertakesNothing) {
    list().append({"slow", site_.url("/slow/200-0-0.bmp"), "", site_.url("/pic/0-0-200.bmp")});
    list().append({"fast", site_.url("/pic/0-200-0.bmp"), "", site_.url("/pic/0-0-100.bmp")});
    index() = 1;
    ASSERT_TRUE(program_->start_refresh());
    ASSERT_TRUE(wait_until([&] { return site_.slow_started_ == 1; }, 5000));

    // A thread's stack is mapped when it starts; with the address space capped just above
    // what is mapped now, the start fails.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_AS, &saved), 0);
    // The hard limit is kept, and only the soft limit is lowered, to 1 MiB above what is mapped
    // now.
    const rlimit capped{mapped_bytes() + (1u << 20), saved.rlim_max};
    ASSERT_EQ(setrlimit(RLIMIT_AS, &capped), 0);
    const bool started = program_->start_refresh();
    // The limit is restored before the outcome is asserted, so a failed assertion does not leave
    // the process capped.
    ASSERT_EQ(setrlimit(RLIMIT_AS, &saved), 0);
    ASSERT_FALSE(started) << "the refresh thread started after all";

    // The first refresh, of entry 1 with its slow red-200 preview, still runs to its end.
    ASSERT_TRUE(settled_at("1/2"));
    EXPECT_EQ(centre_colour(window_->preview_box()), QColor(200, 0, 0));
    EXPECT_FALSE(window_->loading_box()->isVisible());
    EXPECT_TRUE(window_->play_button()->isEnabled());
    // At 1 of 2, next is enabled, and play is enabled because the refresh ended.
    EXPECT_TRUE(window_->next_button()->isEnabled());
}

struct EmptyCase {
    const char* name;
    const char* page; // nullptr: no server answers
    const char* message;
};

// The window decodes its loading animation on the GUI thread as it is made: with the process's
// decode budget all taken (a refresh's 40 Mpx decode holds nearly all of it for a second) it
// neither waits for the budget nor goes without the animation.
TEST(MainWindowLoadingAnimation, DoesNotWaitForTheDecodeBudget) {
    DecodeBudget& budget = process_decode_budget();
    // The whole total is reserved, so none is available. Building the window below must neither
    // block nor join the waiters.
    std::optional<DecodeBudget::Reservation> all = budget.reserve(budget.total());
    ASSERT_TRUE(all);
    const MainWindow window(main_window_site(QStringLiteral("127.0.0.1")));
    EXPECT_TRUE(window.loading_box()->has_picture());
    EXPECT_TRUE(window.loading_box()->picture().animated());
    EXPECT_EQ(budget.waiting(), 0);
}

// The window shows the program's icon; where the application has it already, the window
// shares that one rather than decoding the file a second time.
TEST(MainWindowIcon, SharesTheApplicationsIcon) {
    const MainWindowSite site = main_window_site(QStringLiteral("127.0.0.1:1"));
    // With the application icon cleared, the window loads the icon file itself, which offers a
    // single 256 x 256 size.
    QApplication::setWindowIcon(QIcon());
    {
        const MainWindow alone(site);
        EXPECT_EQ(alone.windowIcon().availableSizes(), QList<QSize>{QSize(256, 256)});
    }
    QApplication::setWindowIcon(QIcon(assets::icon_path()));
    {
        const MainWindow window(site);
        // Equal cache keys show that the window holds the application's icon, not a second decode
        // of the file.
        EXPECT_EQ(window.windowIcon().cacheKey(), QApplication::windowIcon().cacheKey());
    }
    // The icon is cleared again so that later tests start without one.
    QApplication::setWindowIcon(QIcon());
}

TEST(MainWindowLoad, EmptyListSaysWhyAndKeepsButtonsDisabled) {
    const EmptyCase cases[] = {
        {"download failed", nullptr, "无法下载直播目录"},
        {"not recognised", "<html><body>Service unavailable</body></html>", "直播目录无法识别"},
        {"none live",
         "<ul><li><a target=\"duowan_gamelive_main\" href=\"http://x/1\" title=\"a\">"
         "<span><img src=\"http://x/a.jpg\"></span></a></li></ul>",
         "现在没有直播"},
    };
    PictureSite site;
    for (const EmptyCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string host = "127.0.0.1:1";
        if (c.page != nullptr) {
            site.set_page(c.page);
            host = site.host();
        }
        // The full program is started here, not only its window, so it loads the directory itself.
        const TestProgram program(host);
        ASSERT_TRUE(program.workers_ended());
        MainWindow* window = program.window();
        EXPECT_EQ(program.state().stream_list.count(), 0);
        // With an empty list, the counter reads 1/0. The status keeps the reason visible while the
        // animation is hidden.
        EXPECT_EQ(window->counter_label()->text(), QStringLiteral("1/0"));
        EXPECT_EQ(window->loading_label()->text(), QString::fromUtf8(c.message));
        EXPECT_TRUE(window->loading_label()->isVisible());
        EXPECT_FALSE(window->loading_box()->isVisible());
        EXPECT_FALSE(window->previous_button()->isEnabled());
        EXPECT_FALSE(window->next_button()->isEnabled());
        EXPECT_FALSE(window->play_button()->isEnabled());
    }
}

TEST(GuiChannelTest, ClosedChannelRefusesAtOnceAndReleasesWaitingWorkers) {
    GuiChannel& channel = GuiChannel::instance();
    // The channel is a process-wide single instance. It is opened here and reopened at the end, so
    // later tests find it open.
    channel.open();
    MainWindow window(main_window_site(QStringLiteral("127.0.0.1:1")));
    const QPointer<MainWindow> target(&window);
    const auto write = [&] {
        return channel.write(target, &MainWindow::set_counter, QStringLiteral("x"));
    };

    // A worker's write waits for the GUI thread; closing releases it without running it.
    std::atomic<int> result{-1};
    // The GUI thread does not process events here, so the worker's write blocks until the channel
    // is closed.
    std::thread worker([&] { result = write() ? 1 : 0; });
    // The GUI thread does not process events here, so the write stays queued.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The loop spins for up to 5 s until the worker's write is counted as waiting.
    while (GuiChannelAccess::waiting(channel) == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
    EXPECT_EQ(GuiChannelAccess::waiting(channel), 1);
    channel.close();
    worker.join();
    EXPECT_EQ(result.load(), 0);
    // Events are processed after the close to show that the released write never runs; the counter
    // keeps its initial "1/1".
    QCoreApplication::processEvents();
    EXPECT_EQ(window.counter_label()->text(), QStringLiteral("1/1"));

    // Once closed, writes from a worker return false at once.
    std::thread late([&] { result = write() ? 1 : 0; });
    late.join();
    EXPECT_EQ(result.load(), 0);
    EXPECT_EQ(window.counter_label()->text(), QStringLiteral("1/1"));
    channel.open();
}

} // namespace
