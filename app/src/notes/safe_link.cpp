#include "safe_link.h"

#include <QStringList>

namespace ketravo {

namespace {

// Browsers ignore white space and control characters inside a URL's scheme,
// so they are passed over while the scheme is read. An address has a scheme
// when a colon comes before any path, query or fragment.
std::optional<QString> safeAddress(const QString& href, const QStringList& allowed)
{
    QString scheme;
    bool empty = true;
    for (QChar c : href) {
        if (c.unicode() <= 0x20 || c.unicode() == 0x7f) {
            continue;
        }
        empty = false;
        if (c == u':') {
            if (!allowed.contains(scheme.toLower())) {
                return std::nullopt;
            }
            break;
        }
        if (c == u'/' || c == u'?' || c == u'#') {
            break;
        }
        scheme += c;
    }
    if (empty) {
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
