// SPDX-License-Identifier: GPL-3.0-or-later
// The main window on light and dark desktop themes, and its link from the keyboard, on Qt's
// offscreen platform: the fixed black counter and credit and the blue link must stay readable
// (a contrast of at least 4.5:1, measured on the drawn pixels), and the link must open on Enter
// and Space once it has the focus.
#include "app/link_box.hpp"
#include "app/main_window.hpp"
#include "tests/support/contrast.hpp"
#include "tests/support/qt_print.hpp"
#include "tests/support/wait.hpp"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QStyle>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>

namespace {

using zantiv::testing_support::contrast;

struct Drawn {
    QColor background; // a corner of the control, where no text is
    QColor text;       // the drawn pixel farthest from the background
    double ratio = 0;
};

Drawn measure(QWidget* control) {
    const QImage image = control->grab().toImage();
    Drawn d;
    d.background = image.pixelColor(0, 0);
    d.text = d.background;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            const double r = contrast(c, d.background);
            if (r > d.ratio) {
                d.ratio = r;
                d.text = c;
            }
        }
    }
    return d;
}

QPalette dark_palette() {
    QPalette p(QColor(53, 53, 53));
    p.setColor(QPalette::Window, QColor(53, 53, 53));
    p.setColor(QPalette::WindowText, Qt::white);
    p.setColor(QPalette::Base, QColor(35, 35, 35));
    p.setColor(QPalette::Text, Qt::white);
    p.setColor(QPalette::ButtonText, Qt::white);
    return p;
}

// A stand-in for the desktop's opener of web addresses on PATH, noting each address it gets.
class FakeOpener {
public:
    FakeOpener() : path_(qgetenv("PATH")) {
        const QString script = dir_.filePath(QStringLiteral("xdg-open"));
        QFile file(script);
        file.open(QIODevice::WriteOnly);
        file.write(QStringLiteral("#!/bin/sh\necho \"$1\" >> '%1'\n").arg(log()).toUtf8());
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("PATH", dir_.path().toUtf8() + ':' + path_);
    }
    ~FakeOpener() { qputenv("PATH", path_); }
    QString log() const { return dir_.filePath(QStringLiteral("opened")); }
    QStringList opened() const {
        QFile file(log());
        if (!file.open(QIODevice::ReadOnly)) {
            return {};
        }
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

private:
    QTemporaryDir dir_;
    QByteArray path_;
};

class ThemeTest : public ::testing::Test {
protected:
    void TearDown() override { QApplication::setPalette(desktop); }
    const QPalette desktop = QApplication::palette();
    const QPalette light =
        std::unique_ptr<QStyle>(QStyleFactory::create(QStringLiteral("Fusion")))->standardPalette();
};

TEST_F(ThemeTest, CounterCreditAndLinkStayReadableOnLightAndDarkThemes) {
    struct Case {
        const char* name;
        QPalette before; // the desktop's palette when the window is made
        QPalette after;  // and while it runs
    };
    const Case cases[] = {
        {"light theme", light, light},
        {"dark theme", dark_palette(), dark_palette()},
        {"the theme turns dark while the window is open", light, dark_palette()},
        {"the theme turns light while the window is open", dark_palette(), light},
    };
    FakeOpener opener;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QApplication::setPalette(c.before);
        zantiv::MainWindow window(zantiv::main_window_site(QStringLiteral("127.0.0.1:8470")));
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        QApplication::setPalette(c.after);

        const std::pair<const char*, QWidget*> controls[] = {
            {"counter", window.counter_label()},
            {"credit", window.credit_label()},
            {"link", window.link_box()},
        };
        for (const auto& [name, control] : controls) {
            const Drawn d = measure(control);
            EXPECT_GE(d.ratio, 4.5) << name << ": " << d.text.name().toStdString() << " on "
                                    << d.background.name().toStdString();
        }
        // The visited colour too.
        window.link_box()->activate();
        ASSERT_TRUE(window.link_box()->visited());
        const Drawn visited = measure(window.link_box());
        EXPECT_GE(visited.ratio, 4.5) << "visited link: " << visited.text.name().toStdString()
                                      << " on " << visited.background.name().toStdString();
    }
}

TEST(LinkKeyboard, TabReachesTheLinkAndEnterOrSpaceOpensIt) {
    FakeOpener opener;
    zantiv::MainWindow window(zantiv::main_window_site(QStringLiteral("127.0.0.1:8470")));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    const QString address = window.link_box()->address().toString();

    // The buttons are disabled at start: Tab goes to the link, and before it the window's own
    // Enter (play) does not open the link.
    QTest::keyClick(&window, Qt::Key_Return);
    EXPECT_TRUE(opener.opened().isEmpty());
    QTest::keyClick(&window, Qt::Key_Tab);
    ASSERT_TRUE(window.link_box()->hasFocus()) << "focus on " << [] {
        const QWidget* w = QApplication::focusWidget();
        return w ? w->objectName().toStdString() : std::string("nothing");
    }();

    struct Case {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    };
    const Case cases[] = {
        {"Return", Qt::Key_Return, Qt::NoModifier},
        {"Enter on the keypad", Qt::Key_Enter, Qt::KeypadModifier},
        {"Space", Qt::Key_Space, Qt::NoModifier},
    };
    int expected = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTest::keyClick(window.link_box(), c.key, c.modifiers);
        ++expected;
        EXPECT_TRUE(zantiv::testing_support::wait_until(
            [&] { return opener.opened().size() == expected; }, 10000,
            [&] { return opener.opened().join(' ').toStdString(); }));
        EXPECT_EQ(opener.opened().value(expected - 1), address);
    }
    EXPECT_TRUE(window.link_box()->visited());
}

} // namespace
