/*
 * Sends one D-Bus method call per notification without waiting, and looks at the reply only to log
 * an error.
 */
#include "desktop_notifier.h"

#include "host_logging.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDebug>

namespace ketravo::host {

void FreedesktopNotifier::notify(const QString& summary, const QString& body)
{
    QDBusMessage message = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"),
        QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    // The argument types form the call's signature, so 0u has to stay unsigned. Zero replaces no
    // earlier notification, and -1 leaves the expiry time to the server.
    message << QStringLiteral("Ketravo") << 0u << QStringLiteral("ketravo") << summary << body
            << QStringList() << QVariantMap() << -1;
    // The watcher has no parent, so it deletes itself after the reply or error, deferred because
    // its own signal is still running.
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(message));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [](QDBusPendingCallWatcher* call) {
                         if (call->isError()) {
                             qCWarning(updaterLog).noquote()
                                 << "[Updater] notification not shown:" << call->error().message();
                         }
                         call->deleteLater();
                     });
}

} // namespace ketravo::host
