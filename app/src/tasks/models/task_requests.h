#pragma once
// The bodies the client sends for tasks, with their keys in a fixed order:
//   TaskCreateDto  title, notes, priority, due_date, list_uid, tags (names; left out when empty)
//   TaskUpdateDto  the task's full state; a clear flag sends its member as JSON null,
//                  and tags are always sent, also when empty
// Due dates go out as calendar dates ("YYYY-MM-DD").

#include "api/response_body.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>

namespace ketravo {

struct TaskCreateDto
{
    QString title;
    std::optional<QString> notes;
    qint64 priority = 4;
    std::optional<QDateTime> dueDate;
    std::optional<QString> listUid;
    QStringList tags;
    // Sent as the Idempotency-Key header, never in the body: a server that honours it
    // answers a repeated create with the task it already made.
    std::optional<QString> idempotencyKey;

    Json toJson() const;
};

struct TaskUpdateDto
{
    QString title;
    std::optional<QString> notes;
    qint64 priority = 4;
    std::optional<QDateTime> dueDate;
    bool clearDueDate = false;
    std::optional<QString> listUid;
    bool clearListUid = false;
    QString status;
    QStringList tags;
    // Sent last, and only when set: the order the user gave the task, for a push that
    // carries a reorder. Every other update leaves the key out.
    std::optional<qint64> position;

    Json toJson() const;
};

} // namespace ketravo
