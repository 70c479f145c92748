#pragma once
// What a log line may quote of a body, an event or an error text: its first
// few thousand characters and, when cut, how long it was. A 100 MB error page
// must never become one log line, nor carry a whole note into the log.

#include <QString>
#include <QStringView>

namespace ketravo {

constexpr qsizetype logExcerptLength = 4096;

inline QString logExcerpt(QStringView text)
{
    if (text.size() <= logExcerptLength) {
        return text.toString();
    }
    return text.first(logExcerptLength).toString() +
           QStringLiteral("… (%1 characters in all)").arg(text.size());
}

} // namespace ketravo
