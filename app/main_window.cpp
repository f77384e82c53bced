// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/main_window.hpp"

#include "app/config.hpp"
#include "app/link_box.hpp"
#include "app/picture_box.hpp"
#include "assets/assets.hpp"
#include "common/log.hpp"
#include "platform/caption.hpp"
#include "platform/window_frame.hpp"

#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QIcon>
#include <QPointer>
#include <QScreen>
#include <QShortcut>
#include <QStyle>

#include <chrono>
#include <memory>

namespace zantiv {

namespace {

void set_colours(QWidget* widget, const QColor& text, const QColor& background) {
    QPalette p = widget->palette();
    if (text.isValid()) {
        p.setColor(QPalette::WindowText, text);
    }
    if (background.isValid()) {
        p.setColor(QPalette::Window, background);
    }
    // Without a colour of its own the background is the window's face colour, followed when
    // the window changes palette.
    widget->setAutoFillBackground(true);
    widget->setPalette(p);
}

// A dark theme: light text on a dark window.
bool is_dark(const QPalette& palette) {
    return palette.color(QPalette::Window).lightnessF() <
           palette.color(QPalette::WindowText).lightnessF();
}

// Fixed colours, on purpose not a style's standard palette: Fusion's follows the desktop's
// light or dark preference (the GTK theme plugin reports Adwaita:dark as dark), so on a dark
// desktop it is as dark as the desktop. The face colour is Fusion's light one; every other
// role is worked out from it, black text on white fields included.
QPalette light_palette() {
    return QPalette(QColor(239, 239, 239));
}

QFont counter_font() {
    // The counter's face is a Kai; "楷体_GB2312" is its usual name, the AR PL face ships with
    // Debian and looks alike.
    QFont font;
    font.setFamilies({QStringLiteral("楷体_GB2312"), QStringLiteral("KaiTi_GB2312"),
                      QStringLiteral("楷体"), QStringLiteral("KaiTi"),
                      QStringLiteral("AR PL UKai CN"), QStringLiteral("AR PL UKai TW"),
                      QStringLiteral("AR PL UKai")});
    font.setPixelSize(16);
    font.setBold(true);
    font.setItalic(false);
    font.setUnderline(false);
    return font;
}

QLabel* make_label(const char* name, const QString& text, QWidget* parent, QRect geometry,
                   Qt::Alignment alignment) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromUtf8(name));
    label->setGeometry(geometry);
    label->setAlignment(alignment);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(false);
    return label;
}

QPushButton* make_button(const char* name, const QString& text, QWidget* parent, QRect geometry) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QString::fromUtf8(name));
    button->setGeometry(geometry);
    button->setEnabled(false);
    return button;
}

PictureBox* make_picture_box(const char* name, QWidget* parent, QRect geometry,
                             const QColor& background, DisplayMode mode) {
    auto* box = new PictureBox(parent);
    box->setObjectName(QString::fromUtf8(name));
    box->setGeometry(geometry);
    box->set_background(background);
    box->set_display_mode(mode);
    return box;
}

Picture loading_animation() {
    QFile file(assets::loading_animation_path());
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QByteArray bytes = file.readAll();
    // Decoded on the GUI thread as the window is made, so never through the process's budget,
    // where a large picture of a refresh may hold the bytes for seconds and the GUI would wait.
    // Its own budget has room for any picture and none other asks it.
    static DecodeBudget own_budget(decode_budget_bytes, std::chrono::milliseconds(0));
    return decode_picture(
        std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())), own_budget);
}

} // namespace

MainWindowSite main_window_site(const QString& directory_host) {
    // The link opens the streaming site the directory comes from; the caption names its host.
    MainWindowSite site;
    const QUrl home(QStringLiteral("http://%1/").arg(directory_host));
    site.caption_host = home.host();
    site.link_address = home;
    site.link_caption = home.toString();
    site.credit =
        QStringLiteral("Zantiv %1 · 热门直播一览").arg(QString::fromUtf8(config::version));
    return site;
}

IndicatorPlaces indicator_places(int preview_width, int preview_height) {
    const double half_width = preview_width / 2.0;
    const double half_height = preview_height / 2.0;
    return {static_cast<int>(half_width - 8.0), static_cast<int>(half_height - 8.0),
            static_cast<int>(half_width - 65.0), static_cast<int>(half_height + 16.0)};
}

MainWindow::MainWindow(const MainWindowSite& site)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                           Qt::WindowCloseButtonHint) {
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("主窗口"));
    setWindowTitle(QStringLiteral("Zantiv - ") + site.caption_host);
    // The application's icon where the program set one: a copy of it shares its decoded
    // picture, where an icon of its own would decode the file once more.
    setWindowIcon(QApplication::windowIcon().isNull() ? QIcon(assets::icon_path())
                                                      : QApplication::windowIcon());
    setAccessibleName(QStringLiteral("Zantiv"));
    follow_theme();
    // The labels' accessible names are their texts, so that a screen reader reads "3/25" and
    // each new status, and hears of changes; what a label is for is its description.

    // Siblings created later lie on top, so each parent's controls are made bottom first.
    // 图片框1: the preview picture.
    preview_box_ = make_picture_box("图片框1", this, QRect(QPoint(0, 0), preview_size), Qt::black,
                                    DisplayMode::stretch);
    preview_box_->setAccessibleName(QStringLiteral("直播预览图"));

    // 图片框3: the white frame around the author picture, and 作者图片框 inside it.
    author_frame_ = make_picture_box("图片框3", preview_box_, QRect(521, 326, 188, 144), Qt::white,
                                     DisplayMode::natural);
    author_frame_->setAccessibleName(QStringLiteral("作者图片边框"));
    author_box_ = make_picture_box("作者图片框", author_frame_, QRect(QPoint(5, 5), author_size),
                                   Qt::black, DisplayMode::stretch);
    author_box_->setAccessibleName(QStringLiteral("作者图片"));

    // 加载图片框: the turning loading indicator.
    loading_box_ = make_picture_box("加载图片框", preview_box_, QRect(0, 0, 16, 16),
                                    palette().color(QPalette::Window), DisplayMode::natural);
    loading_box_->setAccessibleName(QStringLiteral("加载动画"));
    loading_box_->set_picture(loading_animation());

    // 加载提示: the status text during a refresh.
    loading_label_ = make_label("加载提示", QStringLiteral("初始化"), preview_box_,
                                QRect(0, 0, 130, 20), Qt::AlignCenter);
    set_colours(loading_label_, Qt::white, Qt::black);
    loading_label_->setAccessibleDescription(QStringLiteral("加载状态"));

    next_button_ = make_button("下一个", QStringLiteral("-->"), this, QRect(166, 480, 43, 24));
    next_button_->setAccessibleName(QStringLiteral("下一个直播"));
    previous_button_ = make_button("上一个", QStringLiteral("<--"), this, QRect(20, 480, 43, 24));
    previous_button_->setAccessibleName(QStringLiteral("上一个直播"));

    counter_label_ =
        make_label("标签1", QStringLiteral("1/1"), this, QRect(74, 480, 86, 24), Qt::AlignCenter);
    set_colours(counter_label_, Qt::black, QColor());
    counter_label_->setFont(counter_font());
    counter_label_->setAccessibleDescription(QStringLiteral("位置"));

    play_button_ = make_button("按钮1", QStringLiteral("播放"), this, QRect(220, 480, 90, 24));
    play_button_->setDefault(true);
    play_button_->setAccessibleName(QStringLiteral("播放"));

    credit_label_ = make_label("标签2", site.credit, this, QRect(523, 473, 190, 20),
                               Qt::AlignLeft | Qt::AlignVCenter);
    set_colours(credit_label_, Qt::black, QColor());
    credit_label_->setAccessibleDescription(QStringLiteral("说明"));

    link_box_ = new LinkBox(site.link_address, site.link_caption, this);
    link_box_->setObjectName(QStringLiteral("超级链接框1"));
    link_box_->setGeometry(523, 490, 190, 20);
    link_box_->setAccessibleDescription(QStringLiteral("网站链接"));

    setTabOrder(previous_button_, next_button_);
    setTabOrder(next_button_, play_button_);
    setTabOrder(play_button_, link_box_);
    // With the buttons disabled at start the link would be the first to take the focus, and
    // Enter would open it instead of playing once the buttons are enabled. The window holds the
    // focus until the user moves it.
    setFocusPolicy(Qt::ClickFocus);
    setFocus();

    connect(previous_button_, &QPushButton::clicked, this, &MainWindow::previous_pressed);
    connect(next_button_, &QPushButton::clicked, this, &MainWindow::next_pressed);
    connect(play_button_, &QPushButton::clicked, this, &MainWindow::play_pressed);

    // Keyboard paging and playing act exactly as a click on the enabled button would.
    const auto click_if_enabled = [](QPushButton* button) {
        return [button] {
            if (button->isEnabled()) {
                button->click();
            }
        };
    };
    new QShortcut(QKeySequence(Qt::Key_Left), this, click_if_enabled(previous_button_));
    new QShortcut(QKeySequence(Qt::Key_Right), this, click_if_enabled(next_button_));
    new QShortcut(QKeySequence(Qt::Key_Return), this, click_if_enabled(play_button_));
    new QShortcut(QKeySequence(Qt::Key_Enter), this, click_if_enabled(play_button_));
}

void MainWindow::place_centred() {
    // The window manager draws a thinner frame around a window it cannot resize, so it must
    // know the size is fixed before it is asked for the frame.
    setFixedSize(outer_width, outer_height);
    // In Qt's device-independent pixels, as the geometry it is added to.
    const QMargins frame = frame_before_show(*this).value_or(QMargins());
    const int client_width = outer_width - frame.left() - frame.right();
    const int client_height = outer_height - frame.top() - frame.bottom();
    setFixedSize(client_width, client_height);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // Integer division truncates toward zero, as for a screen smaller than the window. Once
    // the native window exists Qt places the client area, so place it inside the frame.
    const int left = screen.x() + (screen.width() - outer_width) / 2;
    const int top = screen.y() + (screen.height() - outer_height) / 2;
    setGeometry(left + frame.left(), top + frame.top(), client_width, client_height);
}

void MainWindow::follow_theme() {
    // The counter and the credit are black and the link blue whatever the theme; on a dark
    // theme's window colour they would all but vanish. The window then keeps a light palette
    // of its own, so that these colours mean what they mean on a light desktop.
    setPalette(is_dark(QApplication::palette()) ? light_palette() : QPalette());
}

void MainWindow::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    // Qt 6.4 reports a desktop theme change (ThemeChange) but keeps the application palette
    // it started with; later versions change that palette too (ApplicationPaletteChange).
    if (event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::ThemeChange) {
        follow_theme();
    }
}

void MainWindow::wrote(const QObject* control, const char* setting, const QString& value) const {
    qCDebug(log::app).noquote() << "wrote"
                                << control->objectName() + QLatin1Char('.') +
                                       QLatin1String(setting) + QLatin1Char('=') + value;
}

namespace {
QString flag_text(bool on) {
    return on ? QStringLiteral("true") : QStringLiteral("false");
}
QString picture_text(const Picture& picture) {
    return picture.empty() ? QStringLiteral("empty") : QStringLiteral("picture");
}
} // namespace

void MainWindow::set_caption(const QString& caption) {
    zantiv::set_caption(*this, caption);
    wrote(this, "caption", caption);
}

void MainWindow::set_counter(const QString& text) {
    counter_label_->setText(text);
    wrote(counter_label_, "text", text);
}

void MainWindow::set_status(const QString& text) {
    loading_label_->setText(text);
    wrote(loading_label_, "text", text);
}

void MainWindow::set_status_visible(bool visible) {
    loading_label_->setVisible(visible);
    wrote(loading_label_, "visible", flag_text(visible));
}

void MainWindow::set_indicator_visible(bool visible) {
    loading_box_->setVisible(visible);
    wrote(loading_box_, "visible", flag_text(visible));
}

void MainWindow::set_preview(Picture picture) {
    const QString text = picture_text(picture);
    preview_box_->set_picture(std::move(picture));
    wrote(preview_box_, "picture", text);
}

void MainWindow::set_author_picture(Picture picture) {
    const QString text = picture_text(picture);
    author_box_->set_picture(std::move(picture));
    wrote(author_box_, "picture", text);
}

void MainWindow::set_previous_enabled(bool enabled) {
    previous_button_->setEnabled(enabled);
    wrote(previous_button_, "enabled", flag_text(enabled));
}

void MainWindow::set_next_enabled(bool enabled) {
    next_button_->setEnabled(enabled);
    wrote(next_button_, "enabled", flag_text(enabled));
}

void MainWindow::set_play_enabled(bool enabled) {
    play_button_->setEnabled(enabled);
    wrote(play_button_, "enabled", flag_text(enabled));
}

void MainWindow::set_buttons(const ButtonStates& states) {
    set_previous_enabled(states.previous);
    set_next_enabled(states.next);
    set_play_enabled(states.play);
}

void MainWindow::place_indicator() {
    const IndicatorPlaces places = indicator_places(preview_box_->width(), preview_box_->height());
    loading_box_->move(places.picture_left, places.picture_top);
    loading_label_->move(places.label_left, places.label_top);
}

} // namespace zantiv
