#pragma once
// The calendar date a task request sends for a date-time: its date in local time, as
// "YYYY-MM-DD". (Reading the server's records is api/record_fields.h.)

#include <QDateTime>
#include <QString>

namespace ketravo::wire {

QString wireDate(const QDateTime& dateTime);

} // namespace ketravo::wire
