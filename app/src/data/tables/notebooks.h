/*
 * Describes one table in three types that must stay in step. Notebook is a whole row,
 * NotebooksCompanion holds a separate Value for each column of an insert or change, and
 * NotebooksTable ties each column's SQL name to its member in both. Generic code reaches all of
 * this through the Table, Record and Companion aliases.
 */
#pragma once
// Table `notebooks`: the notebooks that notes are filed in.

#include "data/column.h"
#include "data/enums.h"
#include "data/table_id.h"
#include "data/value.h"

#include <QDateTime>
#include <QString>
#include <optional>
#include <tuple>

namespace ketravo {

// Declared ahead because Notebook refers to both before they are defined.
struct NotebooksTable;
struct NotebooksCompanion;

struct Notebook
{
    using Table = NotebooksTable;

    QString id;
    std::optional<QString> remoteUid;
    QString name;
    std::optional<QString> color;
    QDateTime createdAt;
    // Only a Notebook built in code starts with this state; the companion's insert() asks for it
    // explicitly.
    NotebookSyncState syncState = NotebookSyncState::pendingPush;

    Notebook copyWith(const NotebooksCompanion& changes) const;
    QString toString() const;

    friend bool operator==(const Notebook&, const Notebook&) = default;
};

struct NotebooksCompanion
{
    using Table = NotebooksTable;

    // The insert form: the required columns, plus any others given in `rest`.
    static NotebooksCompanion insert(QString id, QString name, NotebookSyncState syncState,
                                     NotebooksCompanion rest = {});

    Value<QString> id;
    // The outer Value is apart from the inner optional, so an empty optional can itself be the
    // value given, as when a column is set to NULL.
    Value<std::optional<QString>> remoteUid;
    Value<QString> name;
    Value<std::optional<QString>> color;
    Value<QDateTime> createdAt;
    Value<NotebookSyncState> syncState;
};

struct NotebooksTable
{
    using Record = Notebook;
    using Companion = NotebooksCompanion;
    // Fixes the record and companion types, so a column states only its value type, which both
    // member pointers must match.
    template <typename T> using Col = Column<Notebook, NotebooksCompanion, T>;

    static constexpr std::string_view tableName = "notebooks";
    static constexpr std::string_view recordName = "Notebook";
    // The flag by which committed writes and watches recognise this table.
    static constexpr TableId tableId = TableId::notebooks;

    static constexpr Col<QString> id{"id", "id", &Notebook::id, &NotebooksCompanion::id,
                                     "PRIMARY KEY"};
    static constexpr Col<std::optional<QString>> remoteUid{
        "remote_uid", "remoteUid", &Notebook::remoteUid, &NotebooksCompanion::remoteUid};
    static constexpr Col<QString> name{"name", "name", &Notebook::name, &NotebooksCompanion::name};
    static constexpr Col<std::optional<QString>> color{"color", "color", &Notebook::color,
                                                       &NotebooksCompanion::color};
    // Not among the arguments insert() requires; the column carries defaultNow instead.
    static constexpr Col<QDateTime> createdAt{"created_at", "createdAt", &Notebook::createdAt,
                                              &NotebooksCompanion::createdAt, defaultNow};
    static constexpr Col<NotebookSyncState> syncState{
        "sync_state", "syncState", &Notebook::syncState, &NotebooksCompanion::syncState};

    // Placed after the columns it copies. A new column has to be added here as well as above and
    // in both structs.
    static constexpr std::tuple columns{id, remoteUid, name, color, createdAt, syncState};
};

} // namespace ketravo
