#pragma once
// One detected start of a call, as the host's meeting watcher reports it: `app` is the
// identifier of the meeting application (empty when the host sent none), and
// appDisplayName() the name the prompt shows for it.

#include <QString>
#include <QVariant>

namespace ketravo {

struct MeetingDetectedEvent
{
    QString app;

    // "Zoom", "Microsoft Teams", "Webex" or "FaceTime" for the known identifiers; any
    // other identifier is shown as it is.
    QString appDisplayName() const;

    // From the event map {"type": "meetingDetected", "app": ...}; anything that is not a
    // text under "app" gives an empty identifier.
    static MeetingDetectedEvent fromChannel(const QVariant& event);

    friend bool operator==(const MeetingDetectedEvent&, const MeetingDetectedEvent&) = default;
};

} // namespace ketravo
