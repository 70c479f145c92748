/*
 * Holds the four-column templates row in three forms: Template for a full record,
 * TemplatesCompanion for partial writes and TemplatesTable for the column mapping. Insertion fixes
 * the three text columns through parameters, leaving isDefault as the one value that may stay
 * absent and fall back to 0.
 */
#pragma once
// Table `templates`: summary templates. Part of the schema; nothing in the app reads or
// writes it yet, and clearing user data leaves it alone.

#include "data/column.h"
#include "data/table_id.h"
#include "data/value.h"

#include <QString>
#include <tuple>

namespace ketravo {

struct TemplatesTable;
struct TemplatesCompanion;

struct Template
{
    using Table = TemplatesTable;

    QString id;
    QString name;
    QString promptTemplate;
    // Agrees with the DEFAULT 0 on its column, so an omitted value reads the same either way.
    bool isDefault = false;

    Template copyWith(const TemplatesCompanion& changes) const;
    QString toString() const;

    friend bool operator==(const Template&, const Template&) = default;
};

struct TemplatesCompanion
{
    using Table = TemplatesTable;

    // The insert form: the required columns, plus any others given in `rest`.
    static TemplatesCompanion insert(QString id, QString name, QString promptTemplate,
                                     TemplatesCompanion rest = {});

    Value<QString> id;
    Value<QString> name;
    Value<QString> promptTemplate;
    // Absent and false differ in an update: absent keeps the stored flag, false clears it.
    Value<bool> isDefault;
};

struct TemplatesTable
{
    using Record = Template;
    using Companion = TemplatesCompanion;
    template <typename T> using Col = Column<Template, TemplatesCompanion, T>;

    static constexpr std::string_view tableName = "templates";
    static constexpr std::string_view recordName = "Template";
    static constexpr TableId tableId = TableId::templates;

    static constexpr Col<QString> id{"id", "id", &Template::id, &TemplatesCompanion::id,
                                     "PRIMARY KEY"};
    static constexpr Col<QString> name{"name", "name", &Template::name, &TemplatesCompanion::name};
    static constexpr Col<QString> promptTemplate{"prompt_template", "promptTemplate",
                                                 &Template::promptTemplate,
                                                 &TemplatesCompanion::promptTemplate};
    // The clause sets no uniqueness, so it does not stop several rows from having the flag set.
    static constexpr Col<bool> isDefault{"is_default", "isDefault", &Template::isDefault,
                                         &TemplatesCompanion::isDefault, "DEFAULT 0"};

    static constexpr std::tuple columns{id, name, promptTemplate, isDefault};
};

} // namespace ketravo
