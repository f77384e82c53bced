#include "app/link_box.hpp"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QMouseEvent>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>

namespace zantiv {

namespace {

const QColor normal_colour(0, 0, 255);
const QColor visited_colour(128, 0, 0);
const QColor hover_colour(51, 153, 255);

// The Exec line of the desktop entry registered for text/html, split into a program and its
// arguments with the address put in place of the field codes. No shell is involved, so the
// address cannot change what runs.
bool start_html_handler(const QUrl& address) {
    QProcess query;
    query.start(QStringLiteral("xdg-mime"),
                {QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("text/html")});
    if (!query.waitForFinished(3000) || query.exitCode() != 0) {
        return false;
    }
    const QString desktop_id = QString::fromUtf8(query.readAllStandardOutput()).trimmed();
    if (desktop_id.isEmpty()) {
        return false;
    }
    const QString path = QStandardPaths::locate(QStandardPaths::ApplicationsLocation, desktop_id);
    if (path.isEmpty()) {
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return false;
    }
    QString exec;
    bool in_entry = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(QLatin1Char('['))) {
            in_entry = line == QLatin1String("[Desktop Entry]");
        } else if (in_entry && line.startsWith(QLatin1String("Exec="))) {
            exec = line.mid(5);
            break;
        }
    }
    QStringList words = QProcess::splitCommand(exec);
    if (words.isEmpty()) {
        return false;
    }
    QStringList arguments;
    bool placed = false;
    for (const QString& word : words.mid(1)) {
        if (word == QLatin1String("%u") || word == QLatin1String("%U") ||
            word == QLatin1String("%f") || word == QLatin1String("%F")) {
            arguments << address.toString();
            placed = true;
        } else if (!(word.size() == 2 && word.startsWith(QLatin1Char('%')))) {
            arguments << word;
        }
    }
    if (!placed) {
        arguments << address.toString();
    }
    return QProcess::startDetached(words.first(), arguments);
}

} // namespace

LinkBox::LinkBox(const QUrl& address, const QString& caption, QWidget* parent)
    : QLabel(caption, parent), address_(address) {
    setAlignment(Qt::AlignCenter);
    setCursor(Qt::PointingHandCursor);
    setTextFormat(Qt::PlainText);
    setAutoFillBackground(true);
    update_colour();
}

QColor LinkBox::caption_colour() const {
    if (hovered_) {
        return hover_colour;
    }
    return visited_ ? visited_colour : normal_colour;
}

void LinkBox::update_colour() {
    QPalette p = palette();
    p.setColor(QPalette::WindowText, caption_colour());
    setPalette(p);
}

bool LinkBox::open_address(const QUrl& address) {
    if (QDesktopServices::openUrl(address)) {
        return true;
    }
    return start_html_handler(address);
}

void LinkBox::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QLabel::mousePressEvent(event);
        return;
    }
    const bool success = open_address(address_);
    if (success) {
        visited_ = true;
        update_colour();
    }
    emit opened(success);
}

void LinkBox::enterEvent(QEnterEvent* event) {
    hovered_ = true;
    update_colour();
    QLabel::enterEvent(event);
}

void LinkBox::leaveEvent(QEvent* event) {
    hovered_ = false;
    update_colour();
    QLabel::leaveEvent(event);
}

} // namespace zantiv
