// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The embedded browser of the player window: a QWebEngineView on a silent, off-the-record page.

#include <QString>
#include <QWebEnginePage>
#include <QWebEngineView>

class QWebEngineProfile;

namespace zantiv {

// A page that fails to load is logged with its address (zantiv.player, warning). A page renderer
// that crashes or is killed is logged and the page is loaded again, once in the browser's life.
//
// The one browser profile of the process: off the record (nothing on disk), with the script that
// keeps pages from opening a colour dialog, and kept in step with fetch_url's cookie store.
QWebEngineProfile* player_profile();

class Browser : public QWebEngineView {
    Q_OBJECT
public:
    explicit Browser(QWidget* parent);

    // The address of the document on show, after redirects.
    QString address() const;
    // Starts a navigation, also when `address` equals the current one.
    void set_address(const QString& address);

    const QString& tag() const { return tag_; }
    void set_tag(const QString& tag) { tag_ = tag; }

private:
    void renderer_ended(QWebEnginePage::RenderProcessTerminationStatus status, int exit_code);

    QString tag_;
    bool reloaded_after_crash_ = false;
};

} // namespace zantiv
