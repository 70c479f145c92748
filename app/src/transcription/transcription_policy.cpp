/*
 * Reads the stored cloud choice for two uses: a cached copy that screens can show, and a fresh
 * read for each pick that leaves the cache alone. Refreshing and setting both end in _take, which
 * alone changes the cached value and signals it.
 */
#include "transcription/transcription_policy.h"

#include "core/detached_task.h"

namespace ketravo {

TranscriptionPolicy::TranscriptionPolicy(Transcriber& local, Transcriber& cloud,
                                         SecureCloudAiPreferenceStore& cloudAiPreference,
                                         ConnectivityMonitor& connectivity, QObject* parent)
    : QObject(parent)
    , _local(local)
    , _cloud(cloud)
    , _cloudAiPreference(cloudAiPreference)
    , _connectivity(connectivity)
{
    startDetached(refreshCloudAllowed(), QStringLiteral("TranscriptionPolicy"),
                  QStringLiteral("reading the cloud AI choice"));
}

QCoro::Task<void> TranscriptionPolicy::refreshCloudAllowed()
{
    // The watch is taken before the wait, so a policy destroyed in the meantime is not written to.
    const Lifetime::Watch alive = _lifetime.watch();
    const std::optional<bool> stored = co_await _cloudAiPreference.isAllowed();
    if (alive) {
        // A choice that was never stored counts as not allowed, since an empty optional does not
        // equal true.
        _take(stored == true);
    }
}

QCoro::Task<Transcriber*> TranscriptionPolicy::pickForDraft()
{
    const Lifetime::Watch alive = _lifetime.watch();
    const std::optional<bool> stored = co_await _cloudAiPreference.isAllowed();
    // Connectivity is asked about only once the stored choice is a clear yes.
    if (!alive || stored != true) {
        co_return &_local;
    }
    const bool online = co_await _connectivity.isOnline();
    co_return online ? &_cloud : &_local;
}

QCoro::Task<void> TranscriptionPolicy::setCloudAllowed(bool allowed)
{
    const Lifetime::Watch alive = _lifetime.watch();
    co_await _cloudAiPreference.setAllowed(allowed);
    if (alive) {
        _take(allowed);
    }
}

void TranscriptionPolicy::_take(bool allowed)
{
    // An unchanged value emits nothing, so a first read that yields false stays silent.
    if (allowed != _cloudAllowed) {
        _cloudAllowed = allowed;
        emit cloudAllowedChanged(allowed);
    }
}

} // namespace ketravo
