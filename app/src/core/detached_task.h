#pragma once
// Starts a task that nobody awaits. Its failure is logged with the caller's
// component prefix, e.g. "[JobRunner] drain failed: <reason>", instead of vanishing.

#include <QCoro/QCoroTask>
#include <QString>

namespace ketravo {

void startDetached(QCoro::Task<void> task, QString component, QString what);

} // namespace ketravo
