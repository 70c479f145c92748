/*
 * Formats a local calendar date with zero padding; 23:30 UTC on the 5th gives the 6th two hours
 * further east.
 */
#include "tasks/models/wire_fields.h"

namespace ketravo::wire {

QString wireDate(const QDateTime& dateTime)
{
    const QDate date = dateTime.toLocalTime().date();
    return QStringLiteral("%1-%2-%3")
        .arg(date.year(), 4, 10, QLatin1Char('0'))
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.day(), 2, 10, QLatin1Char('0'));
}

} // namespace ketravo::wire
