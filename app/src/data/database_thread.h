#pragma once
// The one thread that runs every statement of one connection, and the jobs it runs.
// Jobs run in the order they were posted. The connection is opened by the first job
// (and again by the next one, when opening failed). A job posted as atomic runs inside
// one write transaction. After a job whose writes committed, the thread reports the
// tables and rows written, before it hands the job's outcome back.

#include "data/database_session.h"
#include "data/pending_result.h"
#include "data/row_change_log.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>

namespace ketravo::detail {

class DatabaseJob
{
public:
    explicit DatabaseJob(bool atomic)
        : _atomic(atomic)
    {}
    virtual ~DatabaseJob() = default;

    bool atomic() const { return _atomic; }

    virtual void run(DatabaseSession& session) = 0;
    virtual void fail(std::exception_ptr error) = 0;
    // Hands the outcome to whoever waits for it.
    virtual void finish() = 0;

private:
    bool _atomic;
};

template <typename Work> class WorkJob final : public DatabaseJob
{
public:
    using Result = std::invoke_result_t<Work&, DatabaseSession&>;

    WorkJob(bool atomic, Work work, std::shared_ptr<PendingResult<Result>> pending)
        : DatabaseJob(atomic)
        , _work(std::move(work))
        , _pending(std::move(pending))
    {}

    void run(DatabaseSession& session) override
    {
        if constexpr (std::is_void_v<Result>) {
            _work(session);
        } else {
            _pending->set(_work(session));
        }
    }
    void fail(std::exception_ptr error) override { _pending->fail(std::move(error)); }
    void finish() override { _pending->finish(); }

private:
    Work _work;
    std::shared_ptr<PendingResult<Result>> _pending;
};

class DatabaseThread
{
public:
    // Both run on the database thread.
    using Opener = std::function<std::unique_ptr<sqlite::Connection>()>;
    using CommitListener = std::function<void(CommittedWrite)>;

    DatabaseThread(Opener open, CommitListener committed);
    // Runs every job still queued, then closes the connection.
    ~DatabaseThread();

    DatabaseThread(const DatabaseThread&) = delete;
    DatabaseThread& operator=(const DatabaseThread&) = delete;

    void post(std::unique_ptr<DatabaseJob> job);

private:
    void _loop();
    void _run(DatabaseJob& job);
    TableSet _runInSession(DatabaseJob& job);

    Opener _open;
    CommitListener _committed;
    std::unique_ptr<sqlite::Connection> _connection;
    RowChangeLog _rowChanges;

    std::mutex _mutex;
    std::condition_variable _wake;
    std::deque<std::unique_ptr<DatabaseJob>> _jobs;
    bool _stopping = false;
    std::thread _thread;
};

} // namespace ketravo::detail
