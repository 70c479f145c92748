#pragma once
// The local store: one connection to the SQLite file "ketravo.sqlite", schema version 5.
//
// All statements of the connection run on its own database thread, in the order they
// were asked for; results come back to the calling thread as tasks. The file is opened
// on the first statement, in WAL mode with a 3000 ms busy timeout (so that the two UI
// engines' connections can share it), and created or upgraded during that opening.
//
// After a write through this connection commits, writeCommitted() and then
// tablesChanged() are emitted on the thread that owns this object, with the rows and the
// tables that changed, before the writer's task resumes. Writes through another connection are not
// reported; they show in the next query.
//
// Destroying the object runs every statement still queued, then closes the connection.

#include "data/committed_write.h"
#include "data/database_session.h"
#include "data/database_thread.h"
#include "data/migrations.h"
#include "data/pending_result.h"
#include "data/query.h"
#include "data/table_id.h"
#include "data/tables/notebooks.h"
#include "data/tables/notes.h"
#include "data/tables/sync_jobs.h"
#include "data/tables/task_lists.h"
#include "data/tables/tasks.h"
#include "data/tables/templates.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>
#include <vector>

namespace ketravo {

class AppDatabase : public QObject
{
    Q_OBJECT

public:
    static constexpr int schemaVersion = ketravo::schemaVersion;

    // "ketravo.sqlite" in the application data directory (created when the file is
    // opened, not here).
    static QString defaultFilePath();

    explicit AppDatabase(QString filePath, QObject* parent = nullptr);
    ~AppDatabase() override;

    const QString& filePath() const { return _filePath; }

    template <typename Table>
    QCoro::Task<std::vector<typename Table::Record>> select(Query<Table> query)
    {
        return run(
            [query = std::move(query)](DatabaseSession& session) { return session.select(query); });
    }

    template <typename Table>
    QCoro::Task<std::optional<typename Table::Record>> selectOne(Query<Table> query)
    {
        return run([query = std::move(query)](DatabaseSession& session) {
            return session.selectOne(query);
        });
    }

    template <typename Table> QCoro::Task<qint64> count(Query<Table> query)
    {
        return run(
            [query = std::move(query)](DatabaseSession& session) { return session.count(query); });
    }

    // Returns the new row's rowid (the job number for sync_jobs).
    template <typename Companion> QCoro::Task<qint64> insert(Companion values)
    {
        return run([values = std::move(values)](DatabaseSession& session) {
            return session.insert(values);
        });
    }

    template <typename Companion> QCoro::Task<void> upsert(Companion values)
    {
        return run(
            [values = std::move(values)](DatabaseSession& session) { session.upsert(values); });
    }

    // Returns the number of rows changed.
    template <typename Companion>
    QCoro::Task<qint64> update(Condition<typename Companion::Table::Record> where,
                               Companion changes)
    {
        return run([where = std::move(where), changes = std::move(changes)](
                       DatabaseSession& session) { return session.update(where, changes); });
    }

    // Returns the number of rows deleted.
    template <typename Record> QCoro::Task<qint64> deleteWhere(Condition<Record> where)
    {
        return run([where = std::move(where)](DatabaseSession& session) {
            return session.deleteWhere(where);
        });
    }

    // Runs `work(DatabaseSession&)` on the database thread, each statement committing by
    // itself. `work` runs on another thread: it must use only what it captured by value.
    template <typename Work> auto run(Work work) { return _submit(false, std::move(work)); }

    // As run(), inside one write transaction: when `work` throws, nothing it wrote stays
    // and no change is reported.
    template <typename Work> auto transaction(Work work) { return _submit(true, std::move(work)); }

    // Empties sync_jobs, notes, tasks, notebooks and task_lists, in that order, in one
    // transaction; templates stay.
    QCoro::Task<void> clearAllUserData();

    // Calls handed to the database thread so far: one per call (a transaction is one),
    // however many statements it runs. For measuring, not for logic.
    quint64 roundTrips() const { return _roundTrips; }

signals:
    void writeCommitted(const ketravo::CommittedWrite& write);
    void tablesChanged(ketravo::TableSet tables);

private:
    template <typename Work> auto _submit(bool atomic, Work work)
    {
        using Job = detail::WorkJob<Work>;
        using Result = typename Job::Result;
        auto pending = std::make_shared<detail::PendingResult<Result>>();
        ++_roundTrips;
        _thread->post(std::make_unique<Job>(atomic, std::move(work), pending));
        return detail::awaitResult(std::move(pending));
    }

    QString _filePath;
    std::unique_ptr<detail::DatabaseThread> _thread;
    quint64 _roundTrips = 0;
};

} // namespace ketravo
