/*
 * Runs one refresh of the main window on a worker thread, with every control change sent through
 * the GUI channel as a named write. start_refresh takes a new generation and hands it to a worker
 * running show_current_stream. That worker locks the buttons, shows the counter and caption,
 * downloads and fits the preview and author pictures, and then unlocks the buttons by position.
 * Each write first checks that the main window exists and that its generation is still the latest.
 * The first write that is refused ends the refresh, so a newer generation abandons an older
 * refresh at its next write.
 */
#include "app/stream_view.hpp"

#include "app/gui_channel.hpp"
#include "app/main_window.hpp"
#include "app/picture_box.hpp"
#include "app/workers.hpp"
#include "directory/encoding.hpp"
#include "directory/fetch.hpp"
#include "directory/stream_list.hpp"
#include "player/caption.hpp"

#include <atomic>
#include <functional>
#include <optional>

namespace zantiv {

namespace {

// Written by the arrow handlers on the GUI thread and compared inside each write, also on the
// GUI thread, so "still the latest" cannot change between the check and the write.
std::atomic<std::uint64_t> refresh_generation{0};

// Titles come in GB18030; they are converted to UTF-8 before Qt sees them.
QString from_text(std::string_view text) {
    return QString::fromStdString(gb18030_to_utf8(text));
}

// One control write of a refresh. Returns false when the refresh must stop: the program is
// ending, the main window is gone, or a newer refresh has started.
bool put(std::uint64_t generation, std::string_view what,
         const std::function<void(MainWindow&)>& apply) {
    // Reports whether apply ran: a missing window or a generation that has moved on leaves it
    // false, and the caller then returns.
    bool applied = false;
    GuiChannel::instance().write(what, [&] {
        MainWindow* window = main_window();
        if (window == nullptr || refresh_generation.load() != generation) {
            return;
        }
        apply(*window);
        applied = true;
    });
    return applied;
}

// Goes through at(), so an index of 0, one past the end, or a released list gives nullopt rather
// than reading outside the list.
std::optional<StreamEntry> current_entry() {
    return stream_list.at(current_index.load());
}

} // namespace

std::uint64_t latest_refresh_generation() {
    return refresh_generation.load();
}

// Pre-increment returns the new value, so the first refresh gets 1. Two quick presses give 1 and
// then 2, and the refresh holding 1 fails its next put.
std::uint64_t begin_refresh_generation() {
    return ++refresh_generation;
}

// The generation is taken here, before the worker starts, so a later press supersedes this refresh
// even if its thread has not run yet.
void start_refresh() {
    const std::uint64_t generation = begin_refresh_generation();
    start_worker([generation] { show_current_stream(generation); });
}

// none_live and ok both fall through to the "no live streams" text, as does any value the switch
// does not name.
QString empty_list_message() {
    switch (load_status.load()) {
    case PageStatus::empty_download:
        return QStringLiteral("无法下载直播目录");
    case PageStatus::not_recognised:
        return QStringLiteral("直播目录无法识别");
    case PageStatus::none_live:
    case PageStatus::ok:
        break;
    }
    return QStringLiteral("现在没有直播");
}

QString main_caption_for(std::string_view title) {
    return QStringLiteral("Zantiv - ") + from_text(title);
}

// Each chain uses || so that the first refused write short-circuits the rest and the function
// returns without touching the window again.
void show_current_stream(std::uint64_t generation) {
    const auto g = generation;
    if (!put(g, "图片框1.picture", [](MainWindow& w) { w.preview_box()->set_picture({}); }) ||
        !put(g, "加载提示.visible=true",
             [](MainWindow& w) { w.loading_label()->setVisible(true); }) ||
        !put(g, "加载提示.caption=初始化",
             [](MainWindow& w) { w.loading_label()->setText(QStringLiteral("初始化")); }) ||
        !put(g, "加载图片框.visible=true",
             [](MainWindow& w) { w.loading_box()->setVisible(true); }) ||
        !put(g, "上一个.disabled=true",
             [](MainWindow& w) { w.previous_button()->setEnabled(false); }) ||
        !put(g, "下一个.disabled=true",
             [](MainWindow& w) { w.next_button()->setEnabled(false); }) ||
        !put(g, "按钮1.disabled=true", [](MainWindow& w) { w.play_button()->setEnabled(false); }) ||
        !put(g, "加载提示.caption=处理数据。",
             [](MainWindow& w) { w.loading_label()->setText(QStringLiteral("处理数据。")); })) {
        return;
    }

    // Only digits and a slash go into the counter, so Latin-1 is enough. For example, index 2 of
    // 15 gives "2/15", and an empty list gives "0/0".
    const QString counter = QString::fromLatin1(
        text_join({number_to_text(current_index.load()), "/", number_to_text(stream_list.count())})
            .c_str());
    if (!put(g, "标签1.caption", [&](MainWindow& w) { w.counter_label()->setText(counter); })) {
        return;
    }

    // With an empty list there is no entry to read: say why, stop the indicator and leave the
    // three buttons disabled, since each of their handlers steps to or reads an entry.
    std::optional<StreamEntry> entry = current_entry();
    // The second write runs only if the first was applied, because && stops at a refused write
    // just as || does above.
    if (!entry) {
        const QString message = empty_list_message();
        put(g, "加载图片框.visible=false",
            [](MainWindow& w) { w.loading_box()->setVisible(false); }) &&
            put(g, "加载提示.caption=empty",
                [&](MainWindow& w) { w.loading_label()->setText(message); });
        return;
    }

    const QString caption = main_caption_for(entry->title);
    if (!put(g, "主窗口.caption", [&](MainWindow& w) { set_caption(w, caption); }) ||
        !put(g, "加载提示.caption=读取直播预览图",
             [](MainWindow& w) { w.loading_label()->setText(QStringLiteral("读取直播预览图")); })) {
        return;
    }

    // The entry is read again before each download. If the list was released meanwhile, an empty
    // picture is fitted and shown instead of reading a missing entry.
    entry = current_entry();
    Picture preview = entry ? decode_picture(fetch_url(entry->preview_url)) : Picture{};
    fit_picture(preview, MainWindow::preview_size);
    if (!put(g, "图片框1.picture",
             [&](MainWindow& w) { w.preview_box()->set_picture(std::move(preview)); }) ||
        !put(g, "加载提示.caption=读取作者图片",
             [](MainWindow& w) { w.loading_label()->setText(QStringLiteral("读取作者图片")); })) {
        return;
    }

    entry = current_entry();
    Picture author = entry ? decode_picture(fetch_url(entry->author_image_url)) : Picture{};
    fit_picture(author, MainWindow::author_size);
    if (!put(g, "作者图片框.picture",
             [&](MainWindow& w) { w.author_box()->set_picture(std::move(author)); }) ||
        !put(g, "加载提示.caption=完毕。",
             [](MainWindow& w) { w.loading_label()->setText(QStringLiteral("完毕。")); }) ||
        !put(g, "按钮1.disabled=false", [](MainWindow& w) { w.play_button()->setEnabled(true); }) ||
        !put(g, "上一个.disabled=false",
             [](MainWindow& w) { w.previous_button()->setEnabled(true); }) ||
        !put(g, "下一个.disabled=false",
             [](MainWindow& w) { w.next_button()->setEnabled(true); })) {
        return;
    }
    // After all three buttons are enabled, the ends are disabled again. With 3 entries, index 1
    // disables previous and index 3 disables next; a single entry disables both.
    if (current_index.load() == 1 && !put(g, "上一个.disabled=true", [](MainWindow& w) {
            w.previous_button()->setEnabled(false);
        })) {
        return;
    }
    if (stream_list.count() == current_index.load() &&
        !put(g, "下一个.disabled=true",
             [](MainWindow& w) { w.next_button()->setEnabled(false); })) {
        return;
    }
    // The indicator and label are hidden last, so a refresh that is stopped earlier leaves them
    // showing for the newer one.
    put(g, "加载图片框.visible=false", [](MainWindow& w) { w.loading_box()->setVisible(false); }) &&
        put(g, "加载提示.visible=false",
            [](MainWindow& w) { w.loading_label()->setVisible(false); });
}

} // namespace zantiv
