#pragma once
// One signed-in device of the user, as the device list shows it: id (`uid`,
// else `id`, kept as text), name (`device_name`, else `name`), platform, when it
// was last seen (`last_seen_at`, else `last_used_at`; an unreadable time counts
// as none) and whether it is the device asking. A member of the wrong JSON type
// throws AuthRecordError.

#include "api/response_body.h"

#include <QDateTime>
#include <QString>
#include <optional>

namespace ketravo {

struct Device
{
    QString id;
    std::optional<QString> name;
    std::optional<QString> platform;
    std::optional<QDateTime> lastSeenAt;
    bool isCurrent = false;

    static Device fromJson(const Json& json);

    QString toString() const;
};

} // namespace ketravo
