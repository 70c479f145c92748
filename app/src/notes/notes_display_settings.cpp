#include "notes_display_settings.h"

#include "core/detached_task.h"

#include <QPointer>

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
    const QPointer<NotesDisplaySettings> self(this);
    const std::optional<bool> stored = co_await store->groupByDate();
    if (!self) {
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
    const QPointer<NotesDisplaySettings> self(this);
    co_await store->setGroupByDate(value);
    if (!self) {
        co_return;
    }
    _groupByDate = value;
    emit groupByDateChanged(value);
}

} // namespace ketravo
