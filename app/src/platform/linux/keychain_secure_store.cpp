/*
 * Reads, writes and removes single text items in the desktop keychain through QtKeychain jobs.
 * Each operation prepares a job for the service and key, runs it from the event loop, waits for
 * its end and then looks at the job's error. A missing item is an ordinary outcome for reading and
 * removing, and other errors are thrown as an exception. The thread that calls needs a running
 * event loop, or the job never starts.
 */
#include "platform/linux/keychain_secure_store.h"

#include "api/api_error.h"
#include "core/next_emission.h"

#include <qt6keychain/keychain.h>

namespace ketravo {

namespace {

ApiException unavailable(const QKeychain::Job& job)
{
    return ApiException(
        QStringLiteral("local_storage_unavailable"),
        QStringLiteral("The keychain is not available (%1).").arg(job.errorString()));
}

// Jobs are owned here rather than deleting themselves, and started from the
// event loop so that `finished` cannot fire before the awaiting coroutine
// listens, whatever a backend does inside start().
template <typename JobType> std::unique_ptr<JobType> prepare(const QString& service, QString key)
{
    auto job = std::make_unique<JobType>(service);
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    job->setKey(std::move(key));
    return job;
}

// Returns when the job has ended, whether it worked or not; the caller must keep the job alive
// until then and check its error itself.
QCoro::Task<void> run(QKeychain::Job* job)
{
    QMetaObject::invokeMethod(job, &QKeychain::Job::start, Qt::QueuedConnection);
    co_await nextEmission(job, &QKeychain::Job::finished);
}

} // namespace

const QString KeychainSecureStore::defaultService = QStringLiteral("ketravo");

std::shared_ptr<KeychainSecureStore> KeychainSecureStore::tokenStorage()
{
    // Uses the same service name as preferenceStorage(), so a key used through both refers to one
    // and the same item.
    return std::make_shared<KeychainSecureStore>();
}

std::shared_ptr<KeychainSecureStore> KeychainSecureStore::preferenceStorage()
{
    return std::make_shared<KeychainSecureStore>();
}

KeychainSecureStore::KeychainSecureStore(QString service)
    : _service(std::move(service))
{}

QCoro::Task<std::optional<QString>> KeychainSecureStore::read(QString key)
{
    const auto job = prepare<QKeychain::ReadPasswordJob>(_service, std::move(key));
    co_await run(job.get());
    // Nothing is returned only for a missing item; an item that holds an empty text comes back as
    // an empty string.
    if (job->error() == QKeychain::EntryNotFound) {
        co_return std::nullopt;
    }
    if (job->error() != QKeychain::NoError) {
        throw unavailable(*job);
    }
    std::optional<QString> stored = job->textData();
    co_return stored;
}

QCoro::Task<void> KeychainSecureStore::write(QString key, QString value)
{
    const auto job = prepare<QKeychain::WritePasswordJob>(_service, std::move(key));
    job->setTextData(value);
    co_await run(job.get());
    if (job->error() != QKeychain::NoError) {
        throw unavailable(*job);
    }
}

QCoro::Task<void> KeychainSecureStore::remove(QString key)
{
    const auto job = prepare<QKeychain::DeletePasswordJob>(_service, std::move(key));
    co_await run(job.get());
    // Removing a key that does not exist counts as success, so a removal can be repeated.
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound) {
        throw unavailable(*job);
    }
}

} // namespace ketravo
