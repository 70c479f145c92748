/*
 * Maps an optional yes-or-no choice to a text under one fixed key and back. Both coroutines copy
 * what they need into their own frame before awaiting the store.
 */
#include "notes/cloud_ai_preference_store.h"

#include "notes/notes_log.h"

#include <QDebug>
#include <exception>

namespace ketravo {

namespace {

const QString cloudAllowedKey = QStringLiteral("ketravo.voice_ai.cloud_allowed");

} // namespace

SecureCloudAiPreferenceStore::SecureCloudAiPreferenceStore(std::shared_ptr<SecureStore> store)
    : _store(std::move(store))
{}

QCoro::Task<std::optional<bool>> SecureCloudAiPreferenceStore::isAllowed()
{
    // The copy keeps the store alive while the read is suspended; no member is touched after the
    // await, so this object may be destroyed meanwhile.
    const std::shared_ptr<SecureStore> store = _store;
    QString key = cloudAllowedKey;
    std::optional<QString> stored;
    try {
        stored = co_await store->read(std::move(key));
    } catch (const std::exception& error) {
        qCDebug(cloudAiPrefLog).noquote()
            << QStringLiteral("[CloudAiPref] read failed: ") + QString::fromUtf8(error.what());
        co_return std::nullopt;
    }
    if (!stored) {
        co_return std::nullopt;
    }
    // The match is exact: "True" or an empty text reads as a refusal, not as unset.
    co_return *stored == u"true";
}

QCoro::Task<void> SecureCloudAiPreferenceStore::setAllowed(bool allowed)
{
    const std::shared_ptr<SecureStore> store = _store;
    QString key = cloudAllowedKey;
    QString text = allowed ? QStringLiteral("true") : QStringLiteral("false");
    try {
        co_await store->write(std::move(key), std::move(text));
    } catch (const std::exception& error) {
        qCDebug(cloudAiPrefLog).noquote()
            << QStringLiteral("[CloudAiPref] write failed: ") + QString::fromUtf8(error.what());
    }
}

} // namespace ketravo
