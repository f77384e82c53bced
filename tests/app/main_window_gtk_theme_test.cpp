// SPDX-License-Identifier: GPL-3.0-or-later
// The main window under the desktop's real GTK theme plugin (QT_QPA_PLATFORMTHEME=gtk3) on an
// X server of the test's own: the black counter and credit and the blue link must keep a
// contrast of at least 4.5:1 on the pixels the server shows, with a dark theme from the start
// (GTK_THEME=Adwaita:dark, or the desktop's setting) and when the desktop's theme changes
// while the window is open. The desktop's setting comes from an XSETTINGS daemon
// (xsettingsd), as a GNOME or Xfce session serves it to GTK. Each start state is a process of
// its own (theme_window): the plugin reads the theme when the application starts.
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

struct Case {
    const char* name;
    const char* gtk_theme;    // GTK_THEME, or "" for none
    const char* theme_before; // the desktop's theme name when the window opens
    const char* theme_after;  // and the one it changes to, or "" for no change
    const char* looks_before; // what the plugin reports: "dark" or "light"
    const char* looks_after;
};

std::string run_case(const Case& c, std::map<std::string, std::string>& looks,
                     std::map<std::string, double>& ratios) {
    QTemporaryDir dir;
    const QString conf = dir.filePath(QStringLiteral("xsettingsd.conf"));
    QFile file(conf);
    file.open(QIODevice::WriteOnly);
    file.write(QByteArray("Net/ThemeName \"") + c.theme_before + "\"\n");
    file.close();

    QProcess daemon;
    daemon.setProcessChannelMode(QProcess::MergedChannels);
    daemon.start(QStringLiteral("xsettingsd"), {QStringLiteral("-c"), conf});
    if (!daemon.waitForStarted(5000)) {
        return "xsettingsd did not start";
    }
    QByteArray said;
    while (!said.contains("Took ownership") && daemon.waitForReadyRead(5000)) {
        said += daemon.readAll();
    }
    if (!said.contains("Took ownership")) {
        return "xsettingsd did not take the XSETTINGS selection: " + said.toStdString();
    }

    QProcess window;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("QT_QPA_PLATFORMTHEME"), QStringLiteral("gtk3"));
    env.remove(QStringLiteral("GTK_THEME"));
    if (*c.gtk_theme) {
        env.insert(QStringLiteral("GTK_THEME"), QString::fromUtf8(c.gtk_theme));
    }
    env.insert(QStringLiteral("ZANTIV_THEME_AFTER"), QString::fromUtf8(c.theme_after));
    env.insert(QStringLiteral("ZANTIV_XSETTINGS_CONF"), conf);
    env.insert(QStringLiteral("ZANTIV_XSETTINGSD_PID"), QString::number(daemon.processId()));
    window.setProcessEnvironment(env);
    window.start(QStringLiteral(ZANTIV_THEME_WINDOW), {});
    const bool finished = window.waitForFinished(60000);
    const QString out = QString::fromUtf8(window.readAllStandardOutput());
    const QString err = QString::fromUtf8(window.readAllStandardError());
    daemon.terminate();
    daemon.waitForFinished(5000);
    if (!finished || window.exitStatus() != QProcess::NormalExit || window.exitCode() != 0) {
        return "theme_window failed: " + out.toStdString() + err.toStdString();
    }
    static const QRegularExpression theme_line(QStringLiteral("^(\\w+) theme (\\w+)$"),
                                               QRegularExpression::MultilineOption);
    static const QRegularExpression text_line(QStringLiteral("^(\\w+) (\\w+) ([0-9.]+) .*$"),
                                              QRegularExpression::MultilineOption);
    for (auto it = theme_line.globalMatch(out); it.hasNext();) {
        const auto m = it.next();
        looks[m.captured(1).toStdString()] = m.captured(2).toStdString();
    }
    for (auto it = text_line.globalMatch(out); it.hasNext();) {
        const auto m = it.next();
        if (m.captured(2) != QLatin1String("theme")) {
            ratios[(m.captured(1) + ' ' + m.captured(2)).toStdString()] = m.captured(3).toDouble();
        }
    }
    return out.toStdString();
}

TEST(GtkTheme, CounterCreditAndLinkStayReadableUnderTheDesktopsThemePlugin) {
    const Case cases[] = {
        {"GTK_THEME=Adwaita:dark", "Adwaita:dark", "Adwaita", "", "dark", ""},
        {"the desktop's dark theme turns light while the window is open", "", "Adwaita-dark",
         "Adwaita", "dark", "light"},
        {"the desktop's light theme turns dark while the window is open", "", "Adwaita",
         "Adwaita-dark", "light", "dark"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::map<std::string, std::string> looks;
        std::map<std::string, double> ratios;
        const std::string out = run_case(c, looks, ratios);
        // The plugin must really have reported the theme, or the case proves nothing.
        EXPECT_EQ(looks["start"], c.looks_before) << out;
        std::vector<std::string> phases{"start"};
        if (*c.theme_after) {
            EXPECT_EQ(looks["after"], c.looks_after) << out;
            phases.push_back("after");
        }
        for (const std::string& phase : phases) {
            for (const char* text : {"counter", "credit", "link"}) {
                const std::string key = phase + ' ' + text;
                if (ratios.count(key) == 0) {
                    ADD_FAILURE() << key << " not measured: " << out;
                    continue;
                }
                EXPECT_GE(ratios[key], 4.5) << key << ": " << out;
            }
        }
    }
}

} // namespace
