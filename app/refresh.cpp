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

// The picture at `address`, decoded and, if still, already scaled to the device pixels of the
// box that shows it and in the screen's pixel format, all on this worker thread: the GUI thread
// only copies it to the screen.
Picture download_picture(const Text& address, QSize box_size, qreal device_pixel_ratio) {
    Picture picture = decode_picture(fetch_url(address));
    fit_picture(picture, box_size, device_pixel_ratio);
    return picture;
}

QVariant picture_value(Picture picture) {
    return QVariant::fromValue(std::move(picture));
}

} // namespace

Refresh::Refresh(std::shared_ptr<StreamState> state, QPointer<QWidget> main_window,
                 std::uint64_t generation, qreal device_pixel_ratio)
    : state_(std::move(state)), window_(std::move(main_window)), generation_(generation),
      device_pixel_ratio_(device_pixel_ratio) {}

bool Refresh::write(const char* control, const char* property, QVariant value) {
    // Compared on the GUI thread, where the arrow handlers bump the number, so "still the
    // latest" cannot change between the check and the write.
    return GuiChannel::instance().write({window_, QString::fromUtf8(control), property,
                                         std::move(value),
                                         [state = state_, generation = generation_] {
                                             return state->refresh_generation.load() == generation;
                                         }});
}

std::optional<StreamEntry> Refresh::entry() const {
    return state_->stream_list.at(state_->current_index.load());
}

// With an empty list there is no entry to read: say why, stop the indicator and leave the three
// buttons disabled, since each of their handlers steps to or reads an entry.
bool Refresh::show_empty_list() {
    return write("加载图片框", "visible", false) &&
           write("加载提示", "text", empty_list_message(state_->load_status.load()));
}

void Refresh::run() {
    const StreamList& list = state_->stream_list;
    const std::atomic<int>& index = state_->current_index;

    const bool locked = write("图片框1", "picture", picture_value({})) &&
                        write("加载提示", "visible", true) &&
                        write("加载提示", "text", QStringLiteral("初始化")) &&
                        write("加载图片框", "visible", true) && write("上一个", "enabled", false) &&
                        write("下一个", "enabled", false) && write("按钮1", "enabled", false) &&
                        write("加载提示", "text", QStringLiteral("处理数据。")) &&
                        write("标签1", "text", counter_text(index, list.count()));
    if (!locked) {
        return;
    }
    if (!entry()) {
        show_empty_list();
        return;
    }
    // Each step reads the entry at current_index anew, as it may have moved meanwhile.
    const bool shown =
        write("", "caption", main_caption_for(entry().value_or(StreamEntry{}).title)) &&
        write("加载提示", "text", QStringLiteral("读取直播预览图")) &&
        write("图片框1", "picture",
              picture_value(download_picture(entry().value_or(StreamEntry{}).preview_url,
                                             MainWindow::preview_size, device_pixel_ratio_))) &&
        write("加载提示", "text", QStringLiteral("读取作者图片")) &&
        write("作者图片框", "picture",
              picture_value(download_picture(entry().value_or(StreamEntry{}).author_image_url,
                                             MainWindow::author_size, device_pixel_ratio_))) &&
        write("加载提示", "text", QStringLiteral("完毕。")) && write("按钮1", "enabled", true) &&
        write("上一个", "enabled", true) && write("下一个", "enabled", true);
    if (!shown) {
        return;
    }
    if (!buttons_at(index, list.count()).previous && !write("上一个", "enabled", false)) {
        return;
    }
    if (!buttons_at(index, list.count()).next && !write("下一个", "enabled", false)) {
        return;
    }
    // A list that a download limit cut short may lack entries: the label stays, saying so.
    if (state_->load_status.load() == PageStatus::cut_short) {
        write("加载图片框", "visible", false) &&
            write("加载提示", "text", empty_list_message(PageStatus::cut_short));
        return;
    }
    write("加载图片框", "visible", false) && write("加载提示", "visible", false);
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
