/*
 * Reduces the host's loosely typed event to a plain value and looks up the name to show for its
 * identifier.
 */
#include "meeting/meeting_detected_event.h"

#include <QHash>

namespace ketravo {

QString MeetingDetectedEvent::appDisplayName() const
{
    static const QHash<QString, QString> names{
        {QStringLiteral("us.zoom.xos"), QStringLiteral("Zoom")},
        {QStringLiteral("com.microsoft.teams2"), QStringLiteral("Microsoft Teams")},
        {QStringLiteral("com.microsoft.teams"), QStringLiteral("Microsoft Teams")},
        {QStringLiteral("com.cisco.webexmeetingsapp"), QStringLiteral("Webex")},
        {QStringLiteral("com.apple.FaceTime"), QStringLiteral("FaceTime")},
    };
    // The second argument is the fallback: "us.zoom.xos" gives "Zoom", while an unlisted
    // identifier, or the empty one, comes back unchanged.
    return names.value(app, app);
}

MeetingDetectedEvent MeetingDetectedEvent::fromChannel(const QVariant& event)
{
    // A value that is no map converts to an empty map, so the lookup gives an invalid variant and
    // the type check below yields an empty identifier.
    const QVariant app = event.toMap().value(QStringLiteral("app"));
    return {app.typeId() == QMetaType::QString ? app.toString() : QString()};
}

} // namespace ketravo
