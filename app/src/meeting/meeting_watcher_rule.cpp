#include "meeting/meeting_watcher_rule.h"

#include "meeting/unobserved_call.h"

#include <QPointer>

namespace ketravo {

namespace {

QCoro::Task<void> askAuthorization(NativeMeetingNotifications& notifications)
{
    co_await notifications.requestAuthorization();
}

} // namespace

QMetaObject::Connection followMeetingSettings(MeetingSettings& settings,
                                              NativeMeetingDetector& detector,
                                              NativeMeetingNotifications& notifications)
{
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
    const QPointer<MeetingSettings> alive(&settings);
    const bool supported = co_await detector.supportsSystemAudioCapture();
    if (alive) {
        alive->setSystemAudioCaptureSupported(supported);
    }
}

} // namespace ketravo
