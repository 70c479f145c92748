/*
 * Defines the logging category for the messages of the tasks repository.
 */
#include "tasks/tasks_log.h"

namespace ketravo {

Q_LOGGING_CATEGORY(tasksRepositoryLog, "ketravo.tasksrepository")

} // namespace ketravo
