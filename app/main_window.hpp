// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The main window: one stream at a time, with its preview, its streamer's picture, a counter,
// the three buttons and the credit and link at the bottom right.

#include "app/button_rules.hpp"
#include "pictures/picture.hpp"

#include <QLabel>
#include <QPushButton>
#include <QSize>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <string>

namespace zantiv {

class LinkBox;
class PictureBox;

// Fixed data of the window, chosen when the program is built.
struct MainWindowSite {
    QString caption_host; // the host named in the caption at creation
    QUrl link_address;    // what the link box opens
    QString link_caption;
    QString credit;
};
MainWindowSite main_window_site(const QString& directory_host);

class MainWindow : public QWidget {
    Q_OBJECT
    // Readable by name, as the debug log of the writes names it; set_caption() is the one way
    // to write it.
    Q_PROPERTY(QString caption READ caption)
public:
    static constexpr int outer_width = 715;
    static constexpr int outer_height = 540;
    // The boxes that stretch downloaded pictures; refreshes fit pictures to them on the worker.
    static constexpr QSize preview_size{710, 470};
    static constexpr QSize author_size{180, 135};

    explicit MainWindow(const MainWindowSite& site);

    // Sizes the window so that frame and title bar included it is 715 x 540, centred on the
    // whole primary screen. Call before the first show, once the window has a native handle.
    void place_centred();

    // The created handler's placing of the loading indicator in the middle of the preview.
    void place_indicator();

    QString caption() const { return windowTitle(); }

    // What the program writes into the window, from the GUI thread: the handlers call these
    // directly, a worker through the write channel. Each is one control setting, and with
    // QT_LOGGING_RULES="zantiv.app.debug=true" each is logged as it is applied ("wrote
    // 上一个.enabled=false"), so that the order of a refresh can be followed from outside.
    void set_caption(const QString& caption);
    void set_counter(const QString& text);        // 标签1
    void set_status(const QString& text);         // 加载提示
    void set_status_visible(bool visible);        // 加载提示
    void set_indicator_visible(bool visible);     // 加载图片框
    void set_preview(Picture picture);            // 图片框1
    void set_author_picture(Picture picture);     // 作者图片框
    void set_previous_enabled(bool enabled);      // 上一个
    void set_next_enabled(bool enabled);          // 下一个
    void set_play_enabled(bool enabled);          // 按钮1
    void set_buttons(const ButtonStates& states); // the three, in that order

    PictureBox* preview_box() const { return preview_box_; }
    QLabel* loading_label() const { return loading_label_; }
    PictureBox* loading_box() const { return loading_box_; }
    PictureBox* author_frame() const { return author_frame_; }
    PictureBox* author_box() const { return author_box_; }
    QPushButton* previous_button() const { return previous_button_; }
    QLabel* counter_label() const { return counter_label_; }
    QPushButton* next_button() const { return next_button_; }
    QPushButton* play_button() const { return play_button_; }
    QLabel* credit_label() const { return credit_label_; }
    LinkBox* link_box() const { return link_box_; }

protected:
    void changeEvent(QEvent* event) override;

signals:
    // A press of one of the three buttons (or of its key: Left, Right, Enter).
    void previous_pressed();
    void next_pressed();
    void play_pressed();

private:
    // A light palette of the window's own on a dark desktop theme, the desktop's otherwise.
    void follow_theme();
    // The debug line of one applied setting.
    void wrote(const QObject* control, const char* setting, const QString& value) const;

    PictureBox* preview_box_ = nullptr;
    QLabel* loading_label_ = nullptr;
    PictureBox* loading_box_ = nullptr;
    PictureBox* author_frame_ = nullptr;
    PictureBox* author_box_ = nullptr;
    QPushButton* previous_button_ = nullptr;
    QLabel* counter_label_ = nullptr;
    QPushButton* next_button_ = nullptr;
    QPushButton* play_button_ = nullptr;
    QLabel* credit_label_ = nullptr;
    LinkBox* link_box_ = nullptr;
};

// The created handler's placement: each coordinate computed in double precision and truncated
// toward zero. Returns {picture left, picture top, label left, label top}.
struct IndicatorPlaces {
    int picture_left, picture_top, label_left, label_top;
};
IndicatorPlaces indicator_places(int preview_width, int preview_height);

} // namespace zantiv
