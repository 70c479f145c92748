#pragma once
// The rules of the name prompt for a new or renamed notebook or task list. The prompt
// answers with a name only when it is worth storing: not empty once trimmed and not
// the name it started with.

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <optional>

namespace ketravo {

// The name the confirming button answers with: the trimmed text, or none when that is
// empty or equal to the initial value. Enter closes the prompt only when this is a name.
std::optional<QString> collectionNameResult(const QString& text,
                                            const std::optional<QString>& initial);

// "Rename" when the prompt starts from a name, "Create" otherwise.
QString collectionNameConfirmLabel(const std::optional<QString>& initial);

// The two rules for the prompt's QML, where "no initial value" is a flag.
class CollectionNames : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    // The name, or "" for none.
    Q_INVOKABLE static QString result(const QString& text, const QString& initial, bool hasInitial);
    Q_INVOKABLE static QString confirmLabel(bool hasInitial);
};

} // namespace ketravo
