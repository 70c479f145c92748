#pragma once
// The time stamp under a note, in local time: "2024 Mar 5, 09:07" (English month
// abbreviation, day without a leading zero, 24-hour clock).

#include <QDateTime>
#include <QString>

namespace ketravo {

QString formatNoteTimestamp(const QDateTime& moment);

} // namespace ketravo
