// SPDX-License-Identifier: GPL-3.0-or-later
#include "player/browser.hpp"

#include "common/log.hpp"
#include "player/cookie_sync.hpp"

#include <QCoreApplication>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>

namespace zantiv {
namespace {

// A page that never shows a dialog of its own and never hands a link to another program.
class SilentPage : public QWebEnginePage {
public:
    SilentPage(QWebEngineProfile* profile, QObject* parent) : QWebEnginePage(profile, parent) {}

protected:
    void javaScriptAlert(const QUrl&, const QString&) override {}
    bool javaScriptConfirm(const QUrl&, const QString&) override { return false; }
    bool javaScriptPrompt(const QUrl&, const QString&, const QString&, QString*) override {
        return false;
    }
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString& message, int line,
                                  const QString& source) override {
        qCDebug(log::page) << "page:" << source << line << message;
    }
    QStringList chooseFiles(FileSelectionMode, const QStringList&, const QStringList&) override {
        return {};
    }
    QWebEnginePage* createWindow(WebWindowType) override { return nullptr; }
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool) override {
        // A mailto: or other link would start another program; the page's own about:blank and
        // data: frames are harmless.
        const QString scheme = url.scheme().toLower();
        return scheme == QLatin1String("http") || scheme == QLatin1String("https") ||
               scheme == QLatin1String("about") || scheme == QLatin1String("data");
    }
};

// Chromium opens a Qt colour dialog for <input type=color> and offers no way to refuse it.
constexpr const char* no_colour_picker = R"js(
(function () {
  function isColour(t) { return t && t.tagName === 'INPUT' && (t.type || '').toLowerCase() === 'color'; }
  document.addEventListener('click', function (e) { if (isColour(e.target)) e.preventDefault(); }, true);
  document.addEventListener('keydown', function (e) {
    if (isColour(e.target) && (e.key === 'Enter' || e.key === ' ')) e.preventDefault();
  }, true);
})();
)js";

} // namespace

QWebEngineProfile* player_profile() {
    static QWebEngineProfile* profile = [] {
        // No storage name: off the record, cookies and cache in memory only. The memory cache
        // is also what the browser's offline setting comes to (see Browser).
        auto* p = new QWebEngineProfile(QCoreApplication::instance());
        p->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
        p->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
        QWebEngineScript script;
        script.setName(QStringLiteral("zantiv-no-colour-picker"));
        script.setInjectionPoint(QWebEngineScript::DocumentCreation);
        script.setWorldId(QWebEngineScript::MainWorld);
        script.setRunsOnSubFrames(true);
        script.setSourceCode(QString::fromLatin1(no_colour_picker));
        p->scripts()->insert(script);
        install_cookie_sync(p);
        return p;
    }();
    return profile;
}

Browser::Browser(QWidget* parent) : QWebEngineView(parent) {
    // The browser is made with the middle text size, silent (SilentPage) and offline. Offline
    // means answering from the cache where one can; this engine has no offline mode, and a
    // cache-only browser would never load the web player. So it comes to the in-memory cache of
    // player_profile(), which serves what the site's answers allow to be cached and asks the
    // site for the rest; nothing else is switched for it.
    auto* page = new SilentPage(player_profile(), this);
    page->setZoomFactor(1.0); // the middle text size
    // The user pressed play already: the stream's sound must not wait for a click in the page.
    page->settings()->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);
    // The page's own full-screen button; the player window decides what full screen means.
    page->settings()->setAttribute(QWebEngineSettings::FullScreenSupportEnabled, true);
    setPage(page);

    connect(page, &QWebEnginePage::loadingChanged, this, [](const QWebEngineLoadingInfo& info) {
        if (info.status() != QWebEngineLoadingInfo::LoadFailedStatus) {
            return;
        }
        // An HTTP error's text is the engine's error page, not a message.
        const QString why =
            info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain
                ? QStringLiteral("HTTP status %1").arg(info.errorCode())
                : QStringLiteral("%1 (%2)").arg(info.errorString()).arg(info.errorCode());
        qCWarning(log::player).noquote()
            << QStringLiteral("the page %1 did not load: %2").arg(info.url().toString(), why);
    });
    connect(page, &QWebEnginePage::renderProcessTerminated, this, &Browser::renderer_ended);
}

void Browser::renderer_ended(QWebEnginePage::RenderProcessTerminationStatus status, int exit_code) {
    if (status == QWebEnginePage::NormalTerminationStatus) {
        return;
    }
    const char* what = status == QWebEnginePage::CrashedTerminationStatus  ? "crashed"
                       : status == QWebEnginePage::KilledTerminationStatus ? "was killed"
                                                                           : "ended abnormally";
    // The stream stays black until the page is loaded anew; a renderer that dies again is left
    // alone, so a page that always kills it does not run round in circles.
    const bool again = !reloaded_after_crash_;
    qCWarning(log::player).noquote()
        << QStringLiteral("the page renderer of %1 %2 (exit code %3); %4")
               .arg(url().toString(), QLatin1String(what))
               .arg(exit_code)
               .arg(again ? QLatin1String("loading the page again")
                          : QLatin1String("not loading the page again"));
    if (!again) {
        return;
    }
    reloaded_after_crash_ = true;
    // Not from inside the engine's own notification.
    QMetaObject::invokeMethod(
        this, [this] { reload(); }, Qt::QueuedConnection);
}

QString Browser::address() const {
    return url().toString();
}

void Browser::set_address(const QString& address) {
    load(QUrl(address));
}

} // namespace zantiv
