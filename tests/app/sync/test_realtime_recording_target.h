#pragma once
// A ServerEventTarget that writes down every call as one line
// ("adopt n1 {"title":"A"}", "adopt n2 -", "remove n3") and can be told to
// fail the next calls, so tests see where each event went.

#include "sync/server_event_target.h"

#include <QStringList>
#include <stdexcept>

namespace ketravo::test {

class RecordingEventTarget : public ServerEventTarget
{
public:
    QCoro::Task<void> adoptServerEvent(QString uid, std::optional<Json> payload) override
    {
        _record(QStringLiteral("adopt ") + uid + QLatin1Char(' ') +
                (payload ? QString::fromStdString(payload->dump()) : QStringLiteral("-")));
        co_return;
    }

    QCoro::Task<void> removeServerDeleted(QString uid) override
    {
        _record(QStringLiteral("remove ") + uid);
        co_return;
    }

    QStringList calls;
    // Set to make the calls throw this error.
    std::optional<std::string> failure;

private:
    void _record(QString call)
    {
        calls.append(std::move(call));
        if (failure) {
            throw std::runtime_error(*failure);
        }
    }
};

} // namespace ketravo::test
