/*
 * Copies, prints and prepares note rows through templates keyed on NotesTable.
 */
#include "data/tables/notes.h"

#include "data/record_support.h"

namespace ketravo {

Note Note::copyWith(const NotesCompanion& changes) const
{
    return detail::applyChanges<NotesTable>(*this, changes);
}

QString Note::toString() const
{
    return detail::recordText<NotesTable>(*this);
}

NotesCompanion NotesCompanion::insert(QString id, NoteSyncState syncState, NotesCompanion rest)
{
    // The parameters win over any id or syncState already in rest.
    rest.id = std::move(id);
    rest.syncState = syncState;
    return rest;
}

} // namespace ketravo
