#pragma once
// The back-off wait of RealtimeSync for tests: records every pause it is
// asked for and ends it at once, or, while `holds` is set, when release() is
// called (or the delay is destroyed).

#include "core/next_emission.h"
#include "sync/realtime_sync.h"

#include <QList>
#include <QObject>

namespace ketravo::test {

class ManualDelay : public QObject
{
    Q_OBJECT

public:
    QList<std::chrono::milliseconds> pauses;
    bool holds = false;

    RealtimeSync::Delay function()
    {
        return [this](std::chrono::milliseconds pause) { return _wait(pause); };
    }

    // Ends every pause being held.
    void release() { emit released(); }

signals:
    void released();

private:
    QCoro::Task<void> _wait(std::chrono::milliseconds pause)
    {
        pauses.append(pause);
        if (holds) {
            co_await nextEmission(this, &ManualDelay::released);
        }
    }
};

} // namespace ketravo::test
