#include "safe_link.h"

#include <QStringList>

namespace ketravo {

namespace {

// Browsers ignore white space and control characters inside a URL's scheme,
// so they are dropped before the scheme is checked.
std::optional<QString> safeAddress(const QString& href, const QStringList& allowed)
{
    QString cleaned;
    for (QChar c : href) {
        if (c.unicode() > 0x20 && c.unicode() != 0x7f) {
            cleaned += c;
        }
    }
    if (cleaned.isEmpty()) {
        return std::nullopt;
    }
    const qsizetype colon = cleaned.indexOf(u':');
    qsizetype pathStart = -1;
    for (QChar c : {u'/', u'?', u'#'}) {
        const qsizetype at = cleaned.indexOf(c);
        if (at >= 0 && (pathStart < 0 || at < pathStart)) {
            pathStart = at;
        }
    }
    if (colon < 0 || (pathStart >= 0 && pathStart < colon)) {
        return href.trimmed();
    }
    if (!allowed.contains(cleaned.left(colon).toLower())) {
        return std::nullopt;
    }
    return href.trimmed();
}

} // namespace

std::optional<QString> safeLink(const QString& href)
{
    static const QStringList allowed{QStringLiteral("http"), QStringLiteral("https"),
                                     QStringLiteral("mailto"), QStringLiteral("tel")};
    return safeAddress(href, allowed);
}

std::optional<QString> safeImageSource(const QString& source)
{
    static const QStringList allowed{QStringLiteral("http"), QStringLiteral("https")};
    return safeAddress(source, allowed);
}

} // namespace ketravo
