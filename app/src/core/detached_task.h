#pragma once
// Starts a task that nobody awaits. Its failure is logged with the caller's
// component prefix, e.g. "[JobRunner] drain failed: <reason>", instead of vanishing.

#include <QCoro/QCoroTask>
#include <QString>

namespace ketravo {

void startDetached(QCoro::Task<void> task, QString component, QString what);

// How many tasks started this way have not finished yet, in the whole process: what
// a test waits for before it takes away what such a task may still be using.
int detachedTasksRunning();

} // namespace ketravo
