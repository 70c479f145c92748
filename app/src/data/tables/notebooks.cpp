/*
 * Passes a notebook's copying and text form to shared helpers, with NotebooksTable as their
 * description of the columns, and fills in the companion for an insert.
 */
#include "data/tables/notebooks.h"

#include "data/record_support.h"

namespace ketravo {

Notebook Notebook::copyWith(const NotebooksCompanion& changes) const
{
    return detail::applyChanges<NotebooksTable>(*this, changes);
}

QString Notebook::toString() const
{
    return detail::recordText<NotebooksTable>(*this);
}

NotebooksCompanion NotebooksCompanion::insert(QString id, QString name, NotebookSyncState syncState,
                                              NotebooksCompanion rest)
{
    // The named arguments replace the same fields in `rest`.
    rest.id = std::move(id);
    rest.name = std::move(name);
    rest.syncState = syncState;
    return rest;
}

} // namespace ketravo
