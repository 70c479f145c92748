#pragma once
// Whether the notes list is grouped by date: false until the stored choice has
// been read (a read starts with the object), then the user's choice. Changes
// are announced through groupByDateChanged.

#include "core/lifetime.h"
#include "notes/notes_display_preference_store.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <memory>

namespace ketravo {

class NotesDisplaySettings : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool groupByDate READ groupByDate NOTIFY groupByDateChanged)

public:
    explicit NotesDisplaySettings(std::shared_ptr<SecureNotesDisplayPreferenceStore> store,
                                  QObject* parent = nullptr);

    bool groupByDate() const { return _groupByDate; }

    // Reads the stored choice (nothing stored counts as false) and announces it
    // when it differs from the current one.
    QCoro::Task<void> refresh();
    // Stores the choice, then takes and announces it; a failed write still
    // changes the choice for this session.
    QCoro::Task<void> setGroupByDate(bool value);

signals:
    void groupByDateChanged(bool groupByDate);

private:
    std::shared_ptr<SecureNotesDisplayPreferenceStore> _store;
    bool _groupByDate = false;
    Lifetime _lifetime{"NotesDisplaySettings"};
};

} // namespace ketravo
