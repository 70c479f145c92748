/*
 * Binds the generic container sync to the notebook endpoints and to the notebook jobs of the
 * queue. Creating, renaming, pushing, pulling and resyncing hand the container sync a callback
 * with the one server call or job they need, and it decides when to run it. Jobs coming back from
 * the queue are unpacked here and end in the same push and pull that can be called directly.
 */
#include "notes/notebooks.h"

#include "sync/job_payload.h"

namespace ketravo {

Notebooks::Notebooks(HttpNotesApi& api, AppDatabase& database, JobQueue& queue, Clock now,
                     const char* owner)
    : _api(api)
    , _queue(queue)
    , _containers(database, std::move(now), owner, "notebook")
{}

QCoro::Task<Notebook> Notebooks::create(QString name)
{
    return _containers.create(std::move(name),
                              [this](QString id) { return _recordPush(std::move(id)); });
}

QCoro::Task<void> Notebooks::rename(QString id, QString name)
{
    return _containers.rename(std::move(id), std::move(name), [this](QString uid, QString name) {
        return _api.updateNotebook(std::move(uid), std::move(name));
    });
}

QCoro::Task<std::optional<Notebook>> Notebooks::byId(QString id)
{
    return _containers.byId(std::move(id));
}

std::unique_ptr<ChangeStream<std::vector<Notebook>>> Notebooks::watchAll()
{
    return _containers.watchByName();
}

// Not a coroutine itself: the payload is read at once, and the task returned is the one push
// makes.
QCoro::Task<void> Notebooks::handlePushJob(SyncJob job)
{
    return push(readJobPayload<NotebookJobPayload>(job).notebookId);
}

QCoro::Task<void> Notebooks::handlePullJob(SyncJob)
{
    co_await pull();
}

QCoro::Task<void> Notebooks::push(QString notebookId)
{
    return _containers.push(std::move(notebookId),
                            [this](std::optional<QString> color, QString name) {
                                return _api.createNotebook(std::move(color), std::move(name));
                            });
}

QCoro::Task<void> Notebooks::pull()
{
    return _containers.pull([this] { return _api.listNotebooks(); });
}

QCoro::Task<void> Notebooks::resyncPending()
{
    return _containers.resync([this](QString id) { return _recordPushAgain(std::move(id)); });
}

QCoro::Task<void> Notebooks::requestPull()
{
    const Json payload = PullJobPayload{}.toJson();
    co_await _queue.enqueueUnique(JobType::pullNotebooks, payload);
}

QCoro::Task<void> Notebooks::_recordPush(QString id)
{
    const Json payload = NotebookJobPayload{id}.toJson();
    co_await _queue.enqueue(JobType::pushNotebook, payload);
}

// Uses enqueueUnique where a first push uses enqueue, because a resync can meet a notebook whose
// first push job is still queued.
QCoro::Task<void> Notebooks::_recordPushAgain(QString id)
{
    const Json payload = NotebookJobPayload{id}.toJson();
    co_await _queue.enqueueUnique(JobType::pushNotebook, payload);
}

} // namespace ketravo
