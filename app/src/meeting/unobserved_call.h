#pragma once
// sendUnobserved(call): starts a channel call nobody waits for and whose failure does not
// matter (a host that ignores it, or no host at all as in the quick drawer's engine).

#include <QCoro/QCoroTask>

namespace ketravo {

void sendUnobserved(QCoro::Task<void> call);

} // namespace ketravo
