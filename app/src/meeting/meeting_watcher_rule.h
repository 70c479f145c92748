#pragma once
// How the meeting settings drive the host, installed by the composition root:
//
// - followMeetingSettings: on every change of the settings (whichever field changed), start
//   the host's watcher and ask for permission to notify when detection is on, stop it
//   otherwise. Nothing waits for the host; it takes repeated starts and stops calmly.
//   Settings that stay at their stored default (detection off) send nothing.
// - askSystemAudioSupport: passes the host's answer on system-audio capture to the
//   settings; when the host does not answer (or there is none) it stays unsupported.

#include "meeting/meeting_settings.h"
#include "meeting/native_meeting_detector.h"
#include "meeting/native_meeting_notifications.h"

#include <QCoro/QCoroTask>

namespace ketravo {

// All three outlive the settings' connection that this returns.
QMetaObject::Connection followMeetingSettings(MeetingSettings& settings,
                                              NativeMeetingDetector& detector,
                                              NativeMeetingNotifications& notifications);

QCoro::Task<void> askSystemAudioSupport(NativeMeetingDetector& detector, MeetingSettings& settings);

} // namespace ketravo
