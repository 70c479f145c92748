/*
 * Takes jobs from a queue and runs them one by one on its own thread, which opens, uses and closes
 * the connection. The mutex guards the queue and the stop flag and is released while a job runs,
 * so posting does not wait for SQL.
 */
#include "data/database_thread.h"

#include "data/sqlite/transaction.h"

namespace ketravo::detail {

// The thread is the last member declared, so the queue, mutex and flag exist before the loop
// touches them.
DatabaseThread::DatabaseThread(Opener open, CommitListener committed)
    : _open(std::move(open))
    , _committed(std::move(committed))
    , _thread([this] { _loop(); })
{}

DatabaseThread::~DatabaseThread()
{
    {
        std::lock_guard lock(_mutex);
        _stopping = true;
    }
    _wake.notify_one();
    _thread.join();
}

void DatabaseThread::post(std::unique_ptr<DatabaseJob> job)
{
    {
        std::lock_guard lock(_mutex);
        _jobs.push_back(std::move(job));
    }
    _wake.notify_one();
}

void DatabaseThread::_loop()
{
    for (;;) {
        std::unique_ptr<DatabaseJob> job;
        {
            std::unique_lock lock(_mutex);
            _wake.wait(lock, [this] { return _stopping || !_jobs.empty(); });
            // Waking to an empty queue means stopping; jobs still queued at that point are run
            // first.
            if (_jobs.empty()) {
                break;
            }
            job = std::move(_jobs.front());
            _jobs.pop_front();
        }
        _run(*job);
    }
    _connection.reset();
}

void DatabaseThread::_run(DatabaseJob& job)
{
    TableSet written;
    // Drops row changes left by an earlier job that reported nothing, such as a failed atomic one.
    _rowChanges.clear();
    try {
        if (!_connection) {
            _connection = _open();
            _connection->setRowChangeHandler(
                [this](std::string_view table, qint64 rowid) { _rowChanges.record(table, rowid); });
        }
        written = _runInSession(job);
    } catch (...) {
        // The set of written tables is still empty here, so the listener is not called for this
        // job.
        job.fail(std::current_exception());
    }
    if (written) {
        _committed(_rowChanges.take(written));
    }
    job.finish();
}

TableSet DatabaseThread::_runInSession(DatabaseJob& job)
{
    DatabaseSession session(*_connection);
    if (job.atomic()) {
        sqlite::Transaction transaction(*_connection);
        job.run(session);
        transaction.commit();
        return session.writtenTables();
    }
    // Without a transaction every statement commits by itself, so the writes before a
    // failing statement stay, and are reported.
    try {
        job.run(session);
    } catch (...) {
        // Caught here rather than in _run, where the tables already written would be lost.
        job.fail(std::current_exception());
        return session.writtenTables();
    }
    return session.writtenTables();
}

} // namespace ketravo::detail
