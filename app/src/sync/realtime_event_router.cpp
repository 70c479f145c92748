/*
 * Looks up an event's type in two fixed sets and two deletion names, starts the matching call on
 * the notes or tasks target and awaits it inside one try block. callFor yields nothing for a type
 * it does not know, so that case is logged apart from a call that failed. Exceptions derived from
 * std::exception end as a warning naming the event, so they do not reach whoever awaits the
 * routing.
 */
#include "sync/realtime_event_router.h"

#include "core/log_excerpt.h"
#include "sync/sync_log.h"

#include <QDebug>
#include <QSet>

namespace ketravo {

namespace {

const QSet<QString> noteAdoptions{QStringLiteral("note.created"), QStringLiteral("note.updated"),
                                  QStringLiteral("note.processed")};
const QSet<QString> taskAdoptions{QStringLiteral("task.created"), QStringLiteral("task.updated"),
                                  QStringLiteral("task.completed"),
                                  QStringLiteral("task.reopened")};

// The repository call for the event, or nothing for an unknown type.
std::optional<QCoro::Task<void>> callFor(ServerEventTarget& notes, ServerEventTarget& tasks,
                                         const RealtimeEvent& event)
{
    if (noteAdoptions.contains(event.type)) {
        return notes.adoptServerEvent(event.uid, event.payload);
    }
    if (event.type == QLatin1String("note.deleted")) {
        return notes.removeServerDeleted(event.uid);
    }
    // Completion and reopening need no call of their own: "task.completed" is adopted as a new
    // version of the task, just as "task.updated" is.
    if (taskAdoptions.contains(event.type)) {
        return tasks.adoptServerEvent(event.uid, event.payload);
    }
    if (event.type == QLatin1String("task.deleted")) {
        return tasks.removeServerDeleted(event.uid);
    }
    return std::nullopt;
}

} // namespace

QCoro::Task<void> routeRealtimeEvent(ServerEventTarget& notes, ServerEventTarget& tasks,
                                     RealtimeEvent event)
{
    qCInfo(realtimeSyncLog).noquote() << QStringLiteral("[RealtimeSync] event ") + event.type +
                                             QStringLiteral(" uid=") + event.uid;
    try {
        // Created inside the try because a QCoro task starts running when it is called, not only
        // when it is awaited.
        std::optional<QCoro::Task<void>> call = callFor(notes, tasks, event);
        if (!call) {
            qCWarning(realtimeSyncLog).noquote()
                << QStringLiteral("[RealtimeSync] unknown event type: ") + event.type;
            co_return;
        }
        co_await std::move(*call);
    } catch (const std::exception& error) {
        qCWarning(realtimeSyncLog).noquote()
            << QStringLiteral("[RealtimeSync] dispatch failed for ") + event.type +
                   QStringLiteral(" / ") + event.uid + QStringLiteral(": ") +
                   logExcerpt(QString::fromUtf8(error.what()));
    }
}

} // namespace ketravo
