#include "ui/common/collection_name_prompt.h"

namespace ketravo {

std::optional<QString> collectionNameResult(const QString& text,
                                            const std::optional<QString>& initial)
{
    const QString name = text.trimmed();
    if (name.isEmpty() || (initial && name == initial->trimmed())) {
        return std::nullopt;
    }
    return name;
}

QString collectionNameConfirmLabel(const std::optional<QString>& initial)
{
    return initial ? QStringLiteral("Rename") : QStringLiteral("Create");
}

} // namespace ketravo
