/*
 * Connects a NotesRepository to a running dev server and lets a test drive it step by step while
 * looking at both ends. startServer has to come before the first setUp; each setUp then resets the
 * server and builds new objects from the database up to the job runner, and tearDown takes them
 * apart again. The repository's requests pass through the counting API to the server, its jobs
 * wait in the queue until drain runs them, and the row helpers read the database directly.
 */
#pragma once
// What the NotesRepository tests share: a private dev server, a database file in a
// temporary directory, the job queue with a runner holding the six notes handlers, and
// an HttpNotesApi that counts the requests the repository makes and can alter list
// answers (a real server's list may leave out transcripts and cues).

#include "await_task.h"
#include "dev_server_process.h"
#include "memory_secure_store.h"
#include "memory_token_store.h"
#include "notes/cloud_ai_preference_store.h"
#include "notes/note_job_handlers.h"
#include "notes/notes_repository.h"
#include "spin_until.h"
#include "sync/job_runner.h"

#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>
#include <functional>
#include <memory>

namespace ketravo::test {

// Counts each request before passing it to HttpNotesApi, so one that fails is counted as well, and
// a job tried twice counts twice.
class CountingNotesApi : public HttpNotesApi
{
public:
    using HttpNotesApi::HttpNotesApi;

    // The default offset is repeated because C++ takes default arguments from the static type of
    // the object, not from the overridden method.
    QCoro::Task<VoiceNotePage> list(int offset = 0) override
    {
        ++lists;
        VoiceNotePage page = co_await HttpNotesApi::list(offset);
        // Runs only after a successful answer; an exception from the request skips it. An empty
        // function leaves the page as the server sent it.
        if (alterPage) {
            alterPage(page, offset);
        }
        co_return page;
    }

    QCoro::Task<VoiceNote> getDetail(QString uid) override
    {
        ++detailsStarted;
        // Its destructor raises detailsFinished when the coroutine ends, by return or by
        // exception. Equal counts therefore mean that no detail request is under way, which is
        // what tearDown waits for.
        Finished finished{detailsFinished};
        co_return co_await HttpNotesApi::getDetail(uid);
    }

    QCoro::Task<VoiceNote> create(VoiceNoteCreate note) override
    {
        ++creates;
        co_return co_await HttpNotesApi::create(note);
    }

    QCoro::Task<VoiceNote> update(QString uid, VoiceNoteUpdate changes) override
    {
        ++updates;
        updateBodies.append(changes);
        co_return co_await HttpNotesApi::update(uid, changes);
    }

    QCoro::Task<std::optional<VoiceNote>> uploadAudio(QString uid, QString filePath,
                                                      bool process) override
    {
        ++uploads;
        lastUploadProcessed = process;
        co_return co_await HttpNotesApi::uploadAudio(uid, filePath, process);
    }

    // Changes each list answer before the repository sees it; the offset it was read from.
    std::function<void(VoiceNotePage&, int)> alterPage;
    int lists = 0;
    int detailsStarted = 0;
    int detailsFinished = 0;
    int creates = 0;
    int updates = 0;
    int uploads = 0;
    // Empty until the first upload, so a test can tell "uploaded without processing" from "never
    // uploaded".
    std::optional<bool> lastUploadProcessed;
    QList<VoiceNoteUpdate> updateBodies;

private:
    // Counts a finished request however it ended.
    struct Finished
    {
        // Refers to the counter inside the API object, so that object must outlive every detail
        // request still running.
        int& count;
        ~Finished() { ++count; }
    };
};

class NotesRepositoryFixture
{
public:
    // The process is kept from test to test, as tearDown does not touch it; only its state is
    // reset by setUp.
    void startServer() { _server.emplace(); }

    void setUp()
    {
        // From here on the order is fixed: each object is given references to ones built above it,
        // from the database up to the runner.
        _server->control(QStringLiteral("/__test/reset"));
        _server->control(QStringLiteral("/__test/notes/processing"), {{"step_delay_ms", 0}});
        _directory = std::make_unique<QTemporaryDir>();
        _db = std::make_unique<AppDatabase>(_directory->filePath(QStringLiteral("ketravo.sqlite")));
        _queue = std::make_unique<JobQueue>(*_db, 1);
        _tokens = std::make_unique<MemoryTokenStore>();
        _tokens->updateAccessToken(_server->demoAccessToken(), std::nullopt);
        _client = std::make_unique<ApiClient>(
            AppConfig(AppEnvironment::localDev, _server->baseUrl().toString()), *_tokens);
        _api = std::make_unique<CountingNotesApi>(*_client);
        _secureStore = std::make_shared<MemorySecureStore>();
        _cloudAi = std::make_unique<SecureCloudAiPreferenceStore>(_secureStore);
        _repository = std::make_unique<NotesRepository>(*_api, *_cloudAi, *_db, *_queue);
        // The fixture object outlives a single test, so what the previous one counted has to be
        // cleared.
        _failedForGood = 0;
        _failures.clear();
        _runner =
            std::make_unique<JobRunner>(*_queue, handlers(_repository.get()),
                                        [this](const SyncJob& job, const std::exception_ptr&) {
                                            ++_failedForGood;
                                            _failures.append(job.type);
                                        });
    }

    void tearDown()
    {
        // Detail refreshes started by pulls finish before the objects they use go.
        spinUntil([this] { return _api->detailsFinished == _api->detailsStarted; });
        // The runner goes first because its handlers call the repository; the rest follows in
        // reverse building order, so nothing outlives what it refers to.
        _runner.reset();
        _repository.reset();
        _cloudAi.reset();
        _secureStore.reset();
        _api.reset();
        _client.reset();
        _tokens.reset();
        _queue.reset();
        _db.reset();
        _directory.reset();
    }

    // Uses no fixture state, so it also serves a repository that a test made itself. The pointer
    // must not be null, and the repository has to outlive the handlers.
    static JobRunner::Handlers handlers(NotesRepository* repository)
    {
        JobRunner::Handlers handlers;
        registerNoteJobHandlers(handlers, *repository);
        return handlers;
    }

    // Runs every due job; returns the number of jobs that failed for good so far.
    int drain()
    {
        // The returned count runs on through the test: if one job fails for good in the first
        // drain and none in the second, both return 1.
        awaitTask(_runner->drain(), std::chrono::seconds(60));
        return _failedForGood;
    }

    std::vector<SyncJob> jobs()
    {
        return awaitTask(_db->select(Query<SyncJobsTable>().orderBy(SyncJobsTable::id)));
    }

    std::vector<Note> rows() { return awaitTask(_db->select(Query<NotesTable>())); }

    // Returns a list, not one note, so a test can notice two rows for the same server note.
    std::vector<Note> rowsWithRemoteUid(const QString& uid)
    {
        return awaitTask(_db->select(Query<NotesTable>().where(NotesTable::remoteUid == uid)));
    }

    Note row(const QString& id)
    {
        const std::optional<Note> found = awaitTask(_repository->noteById(id));
        if (!found) {
            throw std::runtime_error("no note row " + id.toStdString());
        }
        return *found;
    }

    // A row written directly; synced unless `rest` says otherwise.
    Note insertRow(const QString& id, NotesCompanion rest)
    {
        NotesCompanion values = rest;
        // The id argument wins over one set in `rest`. Reading the row back afterwards gives the
        // note as stored, with any column defaults filled in.
        values.id = id;
        if (!values.syncState.isPresent()) {
            values.syncState = NoteSyncState::synced;
        }
        awaitTask(_db->insert(values));
        return row(id);
    }

    // A note on the server, made through the API (not counted by the repository's API).
    VoiceNote serverNote(const QString& title, const QString& content = {})
    {
        HttpNotesApi api(*_client);
        VoiceNoteCreate create;
        create.noteType = QStringLiteral("text");
        create.title = title;
        VoiceNote note = awaitTask(api.create(create));
        // Content takes a second request, so such a note has been created and then updated on the
        // server. The note returned is the answer to the last request.
        if (!content.isEmpty()) {
            VoiceNoteUpdate update;
            update.content = content;
            note = awaitTask(api.update(note.uid, update));
        }
        return note;
    }

    QStringList seedServerNotes(int count)
    {
        const QJsonArray uids =
            _server
                ->control(QStringLiteral("/__test/notes/seed"),
                          {{"email", DevServerProcess::demoEmail}, {"count", count}})
                .toObject()
                .value(QStringLiteral("uids"))
                .toArray();
        // An answer without "uids" gives an empty list, not an error, because Qt's JSON accessors
        // return empty values for missing ones.
        QStringList list;
        for (const auto& uid : uids) {
            list.append(uid.toString());
        }
        return list;
    }

    QString recording(const QString& name, const QByteArray& bytes)
    {
        const QString path = _directory->filePath(name);
        QFile file(path);
        // A short write counts as a failure too. The file closes on return, so all bytes are
        // written out before the caller uses the path.
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
            throw std::runtime_error("cannot write the recording");
        }
        return path;
    }

    void fault(const QString& method, const QString& pathPrefix, int status, int delayMs = 0)
    {
        // A status or delay of 0 is left out of the rule: status 0 with delayMs 200 sends a rule
        // that has only the delay.
        QJsonObject rule{{"method", method}, {"path_prefix", pathPrefix}};
        if (status) {
            rule.insert(QStringLiteral("status"), status);
        }
        if (delayMs) {
            rule.insert(QStringLiteral("delay_ms"), delayMs);
        }
        _server->control(QStringLiteral("/__test/faults"), rule);
    }

    // Declared in building order. Should tearDown not run, the members are still destroyed from
    // the runner back to the server.
    std::optional<DevServerProcess> _server;
    std::unique_ptr<QTemporaryDir> _directory;
    std::unique_ptr<AppDatabase> _db;
    std::unique_ptr<JobQueue> _queue;
    std::unique_ptr<MemoryTokenStore> _tokens;
    std::unique_ptr<ApiClient> _client;
    std::unique_ptr<CountingNotesApi> _api;
    std::shared_ptr<MemorySecureStore> _secureStore;
    std::unique_ptr<SecureCloudAiPreferenceStore> _cloudAi;
    std::unique_ptr<NotesRepository> _repository;
    std::unique_ptr<JobRunner> _runner;
    int _failedForGood = 0;
    QList<JobType> _failures;
};

} // namespace ketravo::test
