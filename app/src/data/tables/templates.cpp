/*
 * Builds changed copies, text and insert companions for templates.
 */
#include "data/tables/templates.h"

#include "data/record_support.h"

namespace ketravo {

Template Template::copyWith(const TemplatesCompanion& changes) const
{
    return detail::applyChanges<TemplatesTable>(*this, changes);
}

QString Template::toString() const
{
    return detail::recordText<TemplatesTable>(*this);
}

TemplatesCompanion TemplatesCompanion::insert(QString id, QString name, QString promptTemplate,
                                              TemplatesCompanion rest)
{
    // The strings were taken by value, so they are moved on rather than copied; isDefault comes
    // only from rest.
    rest.id = std::move(id);
    rest.name = std::move(name);
    rest.promptTemplate = std::move(promptTemplate);
    return rest;
}

} // namespace ketravo
