#include "ui/common/note_timestamp.h"

#include <QLocale>

namespace ketravo {

QString formatNoteTimestamp(const QDateTime& moment)
{
    // The C locale keeps the month names English whatever the user's locale is.
    return QLocale::c().toString(moment.toLocalTime(), QStringLiteral("yyyy MMM d, HH:mm"));
}

} // namespace ketravo
