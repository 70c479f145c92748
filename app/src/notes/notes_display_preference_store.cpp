/*
 * Makes one secure-store call per method and turns a std::exception from it into a warning in the
 * log, so a caller cannot tell a failed read from a choice never made.
 */
#include "notes_display_preference_store.h"

#include "notes/notes_log.h"

#include <QDebug>
#include <exception>

namespace ketravo {

namespace {

const QString groupByDateKey = QStringLiteral("ketravo.notes.group_by_date");

} // namespace

SecureNotesDisplayPreferenceStore::SecureNotesDisplayPreferenceStore(
    std::shared_ptr<SecureStore> store)
    : _store(std::move(store))
{}

QCoro::Task<std::optional<bool>> SecureNotesDisplayPreferenceStore::groupByDate()
{
    // The coroutine holds its own reference to the store, and no member is used after the
    // suspension, so the read can finish even if this object is destroyed meanwhile.
    const std::shared_ptr<SecureStore> store = _store;
    QString key = groupByDateKey;
    std::optional<QString> stored;
    try {
        stored = co_await store->read(std::move(key));
    } catch (const std::exception& error) {
        qCWarning(notesDisplayPrefLog).noquote()
            << QStringLiteral("[NotesDisplayPref] read failed: ") + QString::fromUtf8(error.what());
        co_return std::nullopt;
    }
    if (!stored) {
        co_return std::nullopt;
    }
    // Exact comparison: "True" or "1" reads as false, which still counts as a stored choice.
    co_return *stored == u"true";
}

QCoro::Task<void> SecureNotesDisplayPreferenceStore::setGroupByDate(bool value)
{
    const std::shared_ptr<SecureStore> store = _store;
    QString key = groupByDateKey;
    QString text = value ? QStringLiteral("true") : QStringLiteral("false");
    try {
        co_await store->write(std::move(key), std::move(text));
    } catch (const std::exception& error) {
        qCWarning(notesDisplayPrefLog).noquote()
            << QStringLiteral("[NotesDisplayPref] write failed: ") +
                   QString::fromUtf8(error.what());
    }
}

} // namespace ketravo
