// SPDX-License-Identifier: GPL-3.0-or-later
#include "player/idle_inhibitor.hpp"

#include "common/log.hpp"
#include "platform/screen_saver.hpp"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

namespace zantiv {
namespace {

constexpr auto portal_service = "org.freedesktop.portal.Desktop";
constexpr auto portal_path = "/org/freedesktop/portal/desktop";
constexpr auto portal_interface = "org.freedesktop.portal.Inhibit";
constexpr auto request_interface = "org.freedesktop.portal.Request";
constexpr auto screensaver_service = "org.freedesktop.ScreenSaver";
constexpr auto screensaver_path = "/org/freedesktop/ScreenSaver";
constexpr unsigned portal_flag_idle = 8;
const QString reason = QStringLiteral("Playing video in full screen");

// A connection of our own, by the address in the environment when there is one: the process's
// default session connection is fixed at its first use, and the bus may have come later.
QDBusConnection session_bus() {
    const QString address = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    const QString name = QStringLiteral("zantiv-idle:") + address;
    QDBusConnection bus = address.isEmpty()
                              ? QDBusConnection::connectToBus(QDBusConnection::SessionBus, name)
                              : QDBusConnection::connectToBus(address, name);
    if (!bus.isConnected()) {
        // Forget the failed connection so that a bus started later is tried afresh.
        QDBusConnection::disconnectFromBus(name);
    }
    return bus;
}

} // namespace

// Shared with the replies still on their way, which may arrive after the inhibitor has gone:
// a grant that comes back once nobody wants it any more is given back at once.
struct InhibitState {
    enum class Held { nothing, portal_request, screensaver_cookie };
    bool wanted = false;
    bool asking = false;
    Held held = Held::nothing;
    QString request_path;
    uint cookie = 0;
};

namespace {

void give_back(const std::shared_ptr<InhibitState>& state);

void on_granted(const std::shared_ptr<InhibitState>& state) {
    state->asking = false;
    if (!state->wanted) {
        give_back(state);
    }
}

void ask_screensaver(const std::shared_ptr<InhibitState>& state, QDBusConnection bus) {
    QDBusMessage call = QDBusMessage::createMethodCall(
        QLatin1String(screensaver_service), QLatin1String(screensaver_path),
        QLatin1String(screensaver_service), QStringLiteral("Inhibit"));
    call << QStringLiteral("Zantiv") << reason;
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [state, watcher] {
        watcher->deleteLater();
        const QDBusPendingReply<uint> reply = *watcher;
        if (reply.isError()) {
            qCInfo(log::player) << "cannot keep the screen awake:" << reply.error().message();
            state->asking = false;
            return;
        }
        state->held = InhibitState::Held::screensaver_cookie;
        state->cookie = reply.value();
        on_granted(state);
    });
}

void ask_portal(const std::shared_ptr<InhibitState>& state, const QString& window_id) {
    QDBusConnection bus = session_bus();
    if (!bus.isConnected()) {
        qCDebug(log::player) << "no session bus: the screensaver is left alone";
        state->asking = false;
        return;
    }
    QDBusMessage call =
        QDBusMessage::createMethodCall(QLatin1String(portal_service), QLatin1String(portal_path),
                                       QLatin1String(portal_interface), QStringLiteral("Inhibit"));
    call << window_id << portal_flag_idle << QVariantMap{{QStringLiteral("reason"), reason}};
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [state, watcher, bus] {
        watcher->deleteLater();
        const QDBusPendingReply<QDBusObjectPath> reply = *watcher;
        if (reply.isError()) {
            // No portal (or one without Inhibit): the screensaver service is the older way.
            qCDebug(log::player) << "portal inhibit failed:" << reply.error().name();
            ask_screensaver(state, bus);
            return;
        }
        state->held = InhibitState::Held::portal_request;
        state->request_path = reply.value().path();
        on_granted(state);
    });
}

void give_back(const std::shared_ptr<InhibitState>& state) {
    QDBusConnection bus = session_bus();
    if (state->held == InhibitState::Held::portal_request) {
        bus.asyncCall(QDBusMessage::createMethodCall(
            QLatin1String(portal_service), state->request_path, QLatin1String(request_interface),
            QStringLiteral("Close")));
    } else if (state->held == InhibitState::Held::screensaver_cookie) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QLatin1String(screensaver_service), QLatin1String(screensaver_path),
            QLatin1String(screensaver_service), QStringLiteral("UnInhibit"));
        call << state->cookie;
        bus.asyncCall(call);
    }
    state->held = InhibitState::Held::nothing;
}

} // namespace

IdleInhibitor::IdleInhibitor(QString window_id)
    : window_id_(std::move(window_id)), state_(std::make_shared<InhibitState>()) {}

IdleInhibitor::~IdleInhibitor() {
    release();
}

void IdleInhibitor::inhibit() {
    if (state_->wanted) {
        return;
    }
    state_->wanted = true;
    x11_suspend_ = std::make_unique<ScreenSaverSuspend>();
    if (state_->asking || state_->held != InhibitState::Held::nothing) {
        return;
    }
    state_->asking = true;
    ask_portal(state_, window_id_);
}

void IdleInhibitor::release() {
    if (!state_->wanted) {
        return;
    }
    state_->wanted = false;
    x11_suspend_.reset();
    // A request still on its way is given back when its answer comes.
    if (!state_->asking) {
        give_back(state_);
    }
}

} // namespace zantiv
