#pragma once
// The schema version of the database file and the steps that bring any older file to it.
//
// A new file (stored version 0) gets all six tables. An older file runs the upgrade steps
// for every version above its own; each step checks before it changes (create a table if
// missing, add a column if missing), so a partly upgraded file is harmless. Nothing is
// ever rebuilt, renamed or dropped.

namespace ketravo {

namespace sqlite {
class Connection;
}

inline constexpr int schemaVersion = 5;

// Throws the DatabaseError of migrate() when the file is of a newer version; reads only,
// so a newer file can be refused before anything (even its journal mode) changes.
void refuseNewerFile(sqlite::Connection& connection);

// Creates or upgrades the schema in one write transaction. A file of a newer version
// than this build knows is refused with a DatabaseError; its tables and rows stay as
// they are.
void migrate(sqlite::Connection& connection);

// Creates the lookup indexes a file lacks. They are no part of the schema version: a
// file with or without them reads the same to every build.
void createIndexes(sqlite::Connection& connection);

} // namespace ketravo
