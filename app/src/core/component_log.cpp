/*
 * Keeps one process-wide table of logging categories, filled on first use under a mutex so that
 * threads can share it.
 */
#include "core/component_log.h"

#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <memory>

namespace ketravo {

namespace {

// QLoggingCategory keeps the name's pointer, so the name lives beside it.
struct NamedCategory
{
    explicit NamedCategory(QByteArray categoryName)
        : name(std::move(categoryName))
        , category(name.constData())
    {}

    // Must stay declared before category, which takes its pointer from name during construction.
    QByteArray name;
    QLoggingCategory category;
};

} // namespace

const QLoggingCategory& componentLog(const QString& component)
{
    static QMutex mutex;
    // Entries sit behind pointers, so references already returned stay valid when the hash grows.
    static QHash<QString, std::shared_ptr<NamedCategory>> categories;
    const QMutexLocker lock(&mutex);
    std::shared_ptr<NamedCategory>& entry = categories[component];
    if (!entry) {
        entry = std::make_shared<NamedCategory>("ketravo." + component.toLower().toUtf8());
    }
    return entry->category;
}

} // namespace ketravo
