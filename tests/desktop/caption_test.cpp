// SPDX-License-Identifier: GPL-3.0-or-later
// A caption larger than the X server takes in one request: the window system gets a prefix that
// ends on a character boundary, the program keeps its X connection, and later captions arrive.
#include "platform/caption.hpp"
#include "tests/support/wait.hpp"
#include "tests/support/window_name.hpp"

#include <QStringDecoder>
#include <QWidget>
#include <gtest/gtest.h>

#include <string>

namespace {

using zantiv::testing_support::wait_until;
using zantiv::testing_support::window_name;

bool valid_utf8(const QByteArray& bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8);
    static_cast<void>(decoder.decode(bytes));
    return !decoder.hasError();
}

TEST(Utf8Prefix, EndsOnACharacterBoundary) {
    struct Case {
        const char* name;
        QByteArray text;
        qsizetype max_bytes;
        QByteArray expected;
    };
    const QByteArray e_acute = "a\xC3\xA9";               // a, then a 2-byte character
    const QByteArray zhi_bo = "\xE7\x9B\xB4\xE6\x92\xAD"; // two 3-byte characters
    const QByteArray emoji = "a\xF0\x9F\x98\x80";         // a, then a 4-byte character
    const Case cases[] = {
        {"shorter than the bound", "abc", 5, "abc"},
        {"exactly the bound", "abcde", 5, "abcde"},
        {"ASCII", "abcdef", 4, "abcd"},
        {"nothing", "abc", 0, ""},
        {"inside a 2-byte character", e_acute, 2, "a"},
        {"after a 2-byte character", e_acute, 3, e_acute},
        {"after the first byte of a 3-byte character", zhi_bo, 4, zhi_bo.left(3)},
        {"after the second byte of a 3-byte character", zhi_bo, 5, zhi_bo.left(3)},
        {"between 3-byte characters", zhi_bo, 3, zhi_bo.left(3)},
        {"inside the only character", zhi_bo, 2, ""},
        {"inside a 4-byte character", emoji, 4, "a"},
        {"after a 4-byte character", emoji, 5, emoji},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray cut = zantiv::utf8_prefix(c.text, c.max_bytes);
        EXPECT_EQ(cut.toStdString(), c.expected.toStdString());
        EXPECT_TRUE(valid_utf8(cut));
    }
}

// An 18 MB title: larger than the biggest request the X server takes (about 16 MiB).
QString huge_title() {
    return QStringLiteral("title ") + QString(QStringLiteral("直播")).repeated(3'000'000);
}

TEST(WindowSystemCaption, IsTheLongestWholePrefixWithinTheBound) {
    const QString text = huge_title();
    const QByteArray shown = zantiv::window_system_caption(text).toUtf8();
    EXPECT_LE(shown.size(), zantiv::window_system_caption_bytes);
    EXPECT_GT(shown.size(), zantiv::window_system_caption_bytes - 3); // no more than one char less
    EXPECT_TRUE(valid_utf8(shown));
    EXPECT_TRUE(text.startsWith(QString::fromUtf8(shown)));
    // A caption within the bound is kept whole.
    const QString short_text = QStringLiteral("直播 [*] title");
    EXPECT_EQ(zantiv::window_system_caption(short_text), short_text);
}

TEST(Caption, AHugeTitleLeavesTheProgramAndItsXConnectionRunning) {
    QWidget window;
    window.resize(300, 200);
    window.show();
    ASSERT_TRUE(wait_until([&] { return window.isVisible(); }));

    const QString text = huge_title();
    zantiv::set_caption(window, text);
    const QString shown = zantiv::window_system_caption(text);
    EXPECT_EQ(window.windowTitle(), shown);
    const std::string expected = shown.toStdString();
    zantiv::testing_support::WindowName name;
    EXPECT_TRUE(wait_until(
        [&] {
            name = window_name(window.winId());
            return name.net_wm_name == expected && name.wm_name == expected;
        },
        10000, [&] { return std::to_string(name.net_wm_name.value_or("").size()) + " bytes"; }));

    // The program's own X connection still works: the next caption reaches the server.
    zantiv::set_caption(window, QStringLiteral("after"));
    EXPECT_TRUE(wait_until([&] {
        name = window_name(window.winId());
        return name.net_wm_name == "after" && name.wm_name == "after";
    }));
}

} // namespace
