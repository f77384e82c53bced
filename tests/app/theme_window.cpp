// SPDX-License-Identifier: GPL-3.0-or-later
// The main window under whatever desktop theme this process starts with, measured on the X
// server's pixels: one line per text, "PHASE NAME RATIO TEXT BACKGROUND", and one line
// "PHASE theme dark|light" saying what the desktop's theme plugin reports. With
// ZANTIV_THEME_AFTER set it then changes the desktop's theme while the window is open (it
// rewrites the XSETTINGS daemon's file ZANTIV_XSETTINGS_CONF and sends its process
// ZANTIV_XSETTINGSD_PID a hang-up, as a settings panel makes the daemon do) and measures again.
// Run by main_window_gtk_theme_test, one process per desktop start state.
#include "app/link_box.hpp"
#include "app/main_window.hpp"
#include "tests/support/contrast.hpp"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QScreen>
#include <QStyle>
#include <QStyleFactory>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

using zantiv::testing_support::contrast;

// What the X server shows of a control: its rectangle cut from a grab of the whole window.
QImage on_screen(const QWidget& window, const QWidget& control) {
    const QPoint at = control.mapTo(&window, QPoint(0, 0));
    const QPixmap shot = window.screen()->grabWindow(window.winId());
    const qreal scale = shot.devicePixelRatio();
    return shot.toImage().copy(QRect(at * scale, control.size() * scale));
}

// Polls until two grabs a moment apart agree, so that a repaint in flight is not measured.
bool settled(const QWidget& window, int timeout_ms) {
    QElapsedTimer clock;
    clock.start();
    QImage before = window.screen()->grabWindow(window.winId()).toImage();
    while (clock.elapsed() < timeout_ms) {
        QTest::qWait(100);
        const QImage now = window.screen()->grabWindow(window.winId()).toImage();
        if (now == before) {
            return true;
        }
        before = now;
    }
    return false;
}

bool fusion_is_dark() {
    // Fusion's standard palette is what follows the plugin's light or dark report in Qt 6.4.
    const std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    const QPalette p = fusion->standardPalette();
    return p.color(QPalette::Window).lightnessF() < p.color(QPalette::WindowText).lightnessF();
}

void report(const char* phase, const zantiv::MainWindow& window) {
    std::printf("%s theme %s\n", phase, fusion_is_dark() ? "dark" : "light");
    const std::pair<const char*, const QWidget*> controls[] = {
        {"counter", window.counter_label()},
        {"credit", window.credit_label()},
        {"link", window.link_box()},
    };
    for (const auto& [name, control] : controls) {
        const QImage image = on_screen(window, *control);
        const QColor background = image.pixelColor(0, 0); // a corner, where no text is
        QColor text = background;
        double ratio = 1;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const double r = contrast(image.pixelColor(x, y), background);
                if (r > ratio) {
                    ratio = r;
                    text = image.pixelColor(x, y);
                }
            }
        }
        std::printf("%s %s %.2f %s %s\n", phase, name, ratio, qPrintable(text.name()),
                    qPrintable(background.name()));
    }
    std::fflush(stdout);
}

class ThemeChangeSeen : public QObject {
public:
    bool seen = false;
    bool eventFilter(QObject*, QEvent* event) override {
        seen = seen || event->type() == QEvent::ThemeChange;
        return false;
    }
};

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    zantiv::MainWindow window(zantiv::main_window_site(QStringLiteral("127.0.0.1:8470")));
    ThemeChangeSeen change;
    window.installEventFilter(&change);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window) || !settled(window, 5000)) {
        std::printf("start: the window was not shown\n");
        return 1;
    }
    report("start", window);

    const QByteArray after = qgetenv("ZANTIV_THEME_AFTER");
    if (after.isEmpty()) {
        return 0;
    }
    QFile conf(qEnvironmentVariable("ZANTIV_XSETTINGS_CONF"));
    if (!conf.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        conf.write("Net/ThemeName \"" + after + "\"\n") < 0) {
        std::printf("after: cannot write %s\n", qPrintable(conf.fileName()));
        return 1;
    }
    conf.close();
    if (kill(qEnvironmentVariableIntValue("ZANTIV_XSETTINGSD_PID"), SIGHUP) != 0) {
        std::printf("after: the XSETTINGS daemon is gone\n");
        return 1;
    }
    if (!QTest::qWaitFor([&] { return change.seen; }, 10000) || !settled(window, 5000)) {
        std::printf("after: no theme change reached the window\n");
        return 1;
    }
    report("after", window);
    return 0;
}
