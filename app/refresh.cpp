// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/refresh.hpp"

#include "app/button_rules.hpp"
#include "app/gui_channel.hpp"
#include "app/main_window.hpp"
#include "directory/encoding.hpp"
#include "directory/fetch.hpp"
#include "pictures/picture.hpp"

namespace zantiv {

namespace {

QString counter_text(int index, int count) {
    return QString::fromLatin1(
        text_join({number_to_text(index), "/", number_to_text(count)}).c_str());
}

} // namespace

Refresh::Refresh(std::shared_ptr<StreamState> state, QPointer<MainWindow> main_window,
                 RefreshTurns::Turn turn, qreal device_pixel_ratio)
    : state_(std::move(state)), window_(std::move(main_window)), turn_(std::move(turn)),
      device_pixel_ratio_(device_pixel_ratio) {}

// Decoded and, if still, already scaled to the device pixels of the box that shows it and in the
// screen's pixel format, all on this worker thread: the GUI thread only copies it to the screen.
// An overtaken refresh neither starts a download nor decodes what one brought: a picture near
// the pixel limit holds most of the decode budget for a second, which the refresh on show needs.
bool Refresh::show_picture(void (MainWindow::*setter)(Picture), const Text& address,
                           QSize box_size) {
    if (overtaken()) {
        return false;
    }
    const Bytes bytes = fetch_url(address);
    if (overtaken()) {
        return false;
    }
    Picture picture = decode_picture(bytes, process_decode_budget(), {turn_.number, turn_.stop});
    if (overtaken()) {
        return false;
    }
    fit_picture(picture, box_size, device_pixel_ratio_);
    return write(setter, std::move(picture));
}

std::optional<StreamEntry> Refresh::entry() const {
    return state_->stream_list.at(state_->current_index.load());
}

// With an empty list there is no entry to read: say why, stop the indicator and leave the three
// buttons disabled, since each of their handlers steps to or reads an entry.
bool Refresh::show_empty_list() {
    return write(&MainWindow::set_indicator_visible, false) &&
           write(&MainWindow::set_status, empty_list_message(state_->load_status.load()));
}

void Refresh::run() {
    const StreamList& list = state_->stream_list;
    const std::atomic<int>& index = state_->current_index;

    using W = MainWindow;
    const bool locked =
        write(&W::set_preview, Picture{}) && write(&W::set_status_visible, true) &&
        write(&W::set_status, QStringLiteral("初始化")) && write(&W::set_indicator_visible, true) &&
        write(&W::set_previous_enabled, false) && write(&W::set_next_enabled, false) &&
        write(&W::set_play_enabled, false) && write(&W::set_status, QStringLiteral("处理数据。")) &&
        write(&W::set_counter, counter_text(index, list.count()));
    if (!locked) {
        return;
    }
    if (!entry()) {
        show_empty_list();
        return;
    }
    // Each step reads the entry at current_index anew, as it may have moved meanwhile.
    const bool shown =
        write(&W::set_caption, main_caption_for(entry().value_or(StreamEntry{}).title)) &&
        write(&W::set_status, QStringLiteral("读取直播预览图")) &&
        show_picture(&W::set_preview, entry().value_or(StreamEntry{}).preview_url,
                     MainWindow::preview_size) &&
        write(&W::set_status, QStringLiteral("读取作者图片")) &&
        show_picture(&W::set_author_picture, entry().value_or(StreamEntry{}).author_image_url,
                     MainWindow::author_size) &&
        write(&W::set_status, QStringLiteral("完毕。")) && write(&W::set_play_enabled, true) &&
        write(&W::set_previous_enabled, true) && write(&W::set_next_enabled, true);
    if (!shown) {
        return;
    }
    if (!buttons_at(index, list.count()).previous && !write(&W::set_previous_enabled, false)) {
        return;
    }
    if (!buttons_at(index, list.count()).next && !write(&W::set_next_enabled, false)) {
        return;
    }
    // A list that a download limit cut short may lack entries: the label stays, saying so.
    if (state_->load_status.load() == PageStatus::cut_short) {
        write(&W::set_indicator_visible, false) &&
            write(&W::set_status, empty_list_message(PageStatus::cut_short));
        return;
    }
    write(&W::set_indicator_visible, false) && write(&W::set_status_visible, false);
}

QString empty_list_message(PageStatus status) {
    switch (status) {
    case PageStatus::empty_download:
        return QStringLiteral("无法下载直播目录");
    case PageStatus::not_recognised:
        return QStringLiteral("直播目录无法识别");
    case PageStatus::cut_short:
        return QStringLiteral("直播目录下载不完整");
    case PageStatus::none_live:
    case PageStatus::ok:
        break;
    }
    return QStringLiteral("现在没有直播");
}

QString main_caption_for(std::string_view title) {
    return QStringLiteral("Zantiv - ") + QString::fromStdString(gb18030_to_utf8(title));
}

} // namespace zantiv
