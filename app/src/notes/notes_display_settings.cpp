/*
 * Mirrors the stored choice in memory for the list to bind to. Both coroutines hold the store by a
 * pointer of their own and test the lifetime watch after their one suspension, before touching a
 * member, so a read or write that ends after the object is gone changes nothing here.
 */
#include "notes_display_settings.h"

#include "core/detached_task.h"

namespace ketravo {

NotesDisplaySettings::NotesDisplaySettings(std::shared_ptr<SecureNotesDisplayPreferenceStore> store,
                                           QObject* parent)
    : QObject(parent)
    , _store(std::move(store))
{
    startDetached(refresh(), QStringLiteral("NotesDisplaySettings"), QStringLiteral("refresh"));
}

QCoro::Task<void> NotesDisplaySettings::refresh()
{
    const auto store = _store;
    const Lifetime::Watch alive = _lifetime.watch();
    const std::optional<bool> stored = co_await store->groupByDate();
    if (!alive) {
        co_return;
    }
    const bool value = stored.value_or(false);
    if (value != _groupByDate) {
        _groupByDate = value;
        emit groupByDateChanged(value);
    }
}

QCoro::Task<void> NotesDisplaySettings::setGroupByDate(bool value)
{
    const auto store = _store;
    const Lifetime::Watch alive = _lifetime.watch();
    co_await store->setGroupByDate(value);
    if (!alive) {
        co_return;
    }
    _groupByDate = value;
    // Sent even when the value is the one already held, unlike in refresh.
    emit groupByDateChanged(value);
}

} // namespace ketravo
