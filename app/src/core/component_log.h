#pragma once
// Logging. Every component logs through its own Qt logging category, named
// "ketravo.<component>" in lower case ("[JobRunner] " lines go to ketravo.jobrunner), so
// a user or a test can switch one component's lines on or off with QT_LOGGING_RULES,
// e.g. QT_LOGGING_RULES="ketravo.realtimesync.info=false". Each line keeps its
// "[Component] " text: that is what a person searches a log for. Each library declares
// the categories of its components in its own <folder>_log.h with Q_LOGGING_CATEGORY.

#include <QLoggingCategory>
#include <QString>

namespace ketravo {

// The category of a component named at run time, for the lines a shared helper writes
// on a component's behalf (a detached task's failure, say). Made once per name and kept
// for the life of the process; the same category as the component's own declaration.
const QLoggingCategory& componentLog(const QString& component);

} // namespace ketravo
