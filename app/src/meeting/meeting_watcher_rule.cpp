/*
 * Connects the settings to the host in both directions: changes of the settings switch the
 * watcher, and the host's answer on system audio flows back into the settings. That answer can
 * itself emit changed(), which runs the connected rule again.
 */
#include "meeting/meeting_watcher_rule.h"

#include "ketravo/runtime/channel_errors.h"
#include "meeting/unobserved_call.h"

#include <QDebug>
#include <QPointer>

namespace ketravo {

namespace {

// Drops the user's answer, turning the Task<bool> into the Task<void> that sendUnobserved() takes.
QCoro::Task<void> askAuthorization(NativeMeetingNotifications& notifications)
{
    co_await notifications.requestAuthorization();
}

} // namespace

QMetaObject::Connection followMeetingSettings(MeetingSettings& settings,
                                              NativeMeetingDetector& detector,
                                              NativeMeetingNotifications& notifications)
{
    // The settings are sender and context at once, so the connection ends with them. The other two
    // are captured by reference and must still exist whenever changed() is emitted.
    return QObject::connect(&settings, &MeetingSettings::changed, &settings,
                            [&settings, &detector, &notifications] {
                                if (settings.detectionEnabled()) {
                                    sendUnobserved(detector.start());
                                    sendUnobserved(askAuthorization(notifications));
                                } else {
                                    sendUnobserved(detector.stop());
                                }
                            });
}

QCoro::Task<void> askSystemAudioSupport(NativeMeetingDetector& detector, MeetingSettings& settings)
{
    // The settings may be destroyed while the host is being asked, so the reference is not used
    // after the wait.
    const QPointer<MeetingSettings> alive(&settings);
    bool supported = false;
    try {
        supported = co_await detector.supportsSystemAudioCapture();
    } catch (const runtime::ChannelError& error) {
        // The quick drawer's engine has no host end for meetings: nothing to report.
        qDebug().noquote() << QStringLiteral("[MeetingSettings] no answer on system audio: ") +
                                  QString::fromUtf8(error.what());
        // Returning here leaves the support flag as it was, false unless set earlier.
        co_return;
    }
    if (alive) {
        alive->setSystemAudioCaptureSupported(supported);
    }
}

} // namespace ketravo
