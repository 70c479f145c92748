/*
 * Defines the Qt logging categories of the notes code, so that each can be filtered by its name.
 */
#include "notes/notes_log.h"

namespace ketravo {

Q_LOGGING_CATEGORY(notesApiLog, "ketravo.notesapi")
Q_LOGGING_CATEGORY(notesRepositoryLog, "ketravo.notesrepository")
Q_LOGGING_CATEGORY(notesDisplayPrefLog, "ketravo.notesdisplaypref")
Q_LOGGING_CATEGORY(cloudAiPrefLog, "ketravo.cloudaipref")

} // namespace ketravo
