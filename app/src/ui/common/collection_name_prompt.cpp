/*
 * Decides which name a prompt yields and how its button reads. The CollectionNames methods turn
 * QML's flag into an optional and leave the decision to the free functions.
 */
#include "ui/common/collection_name_prompt.h"

namespace ketravo {

std::optional<QString> collectionNameResult(const QString& text,
                                            const std::optional<QString>& initial)
{
    const QString name = text.trimmed();
    // Both sides are trimmed but case counts: with "Work" as the initial name, " Work " gives none
    // and "work" gives a new name.
    if (name.isEmpty() || (initial && name == initial->trimmed())) {
        return std::nullopt;
    }
    return name;
}

QString collectionNameConfirmLabel(const std::optional<QString>& initial)
{
    return initial ? QStringLiteral("Rename") : QStringLiteral("Create");
}

QString CollectionNames::result(const QString& text, const QString& initial, bool hasInitial)
{
    return collectionNameResult(text, hasInitial ? std::optional(initial) : std::nullopt)
        .value_or(QString());
}

QString CollectionNames::confirmLabel(bool hasInitial)
{
    // The label depends only on whether there is an initial name, so its content does not matter
    // here.
    return collectionNameConfirmLabel(hasInitial ? std::optional(QString()) : std::nullopt);
}

} // namespace ketravo
