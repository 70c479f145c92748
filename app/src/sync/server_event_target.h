#pragma once
// What the realtime stream hands its events to: the notes and the tasks
// repository each fold the server's version of one item into the local store,
// or drop the local item the server deleted. Both are keyed by the server's
// identifier; an adoption and a deletion of the same item may overlap.

#include "api/response_body.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <optional>

namespace ketravo {

class ServerEventTarget
{
public:
    virtual ~ServerEventTarget() = default;

    // `payload` is the server's current representation, when the event carried one.
    virtual QCoro::Task<void> adoptServerEvent(QString uid, std::optional<Json> payload) = 0;
    virtual QCoro::Task<void> removeServerDeleted(QString uid) = 0;
};

} // namespace ketravo
