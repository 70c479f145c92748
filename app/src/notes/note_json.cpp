/*
 * Reads single members of a JSON object into Qt and standard types, looking each one up with
 * jsonMember. The text, bool and number readers throw through wrongType when the type does not
 * fit, while convertedText, parseDate and stringList convert the value or fall back without
 * throwing for its type.
 */
#include "notes/note_json.h"

#include "api/json_member.h"

namespace ketravo::noteJson {

namespace {

// Names the key and both types, as in: "title" should be a string but is number. It never returns,
// so a reader can use the value right after its type check.
[[noreturn]] void wrongType(const char* key, const char* expected, const Json& value)
{
    throw MalformedNoteJson(std::string("\"") + key + "\" should be " + expected + " but is " +
                            value.type_name() + ".");
}

} // namespace

QString textForm(const Json& value)
{
    if (value.is_string()) {
        return QString::fromStdString(value.get<std::string>());
    }
    // Invalid UTF-8 inside the value is replaced, where the default handler would make dump throw.
    // The -1 keeps the text on one line.
    return QString::fromStdString(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

std::optional<QString> optionalText(const Json& object, const char* key)
{
    const Json* value = jsonMember(object, key);
    if (!value) {
        return std::nullopt;
    }
    if (!value->is_string()) {
        wrongType(key, "a string", *value);
    }
    return QString::fromStdString(value->get<std::string>());
}

std::optional<QString> convertedText(const Json& object, const char* key)
{
    const Json* value = jsonMember(object, key);
    return value ? std::optional<QString>(textForm(*value)) : std::nullopt;
}

bool boolOr(const Json& object, const char* key, bool fallback)
{
    const Json* value = jsonMember(object, key);
    if (!value) {
        return fallback;
    }
    if (!value->is_boolean()) {
        wrongType(key, "a bool", *value);
    }
    return value->get<bool>();
}

std::optional<double> optionalNumber(const Json& object, const char* key)
{
    const Json* value = jsonMember(object, key);
    if (!value) {
        return std::nullopt;
    }
    // Whole numbers pass as well: 90 is read as 90.0.
    if (!value->is_number()) {
        wrongType(key, "a number", *value);
    }
    return value->get<double>();
}

std::optional<QDateTime> parseDate(const Json& object, const char* key)
{
    const Json* value = jsonMember(object, key);
    if (!value || !value->is_string()) {
        return std::nullopt;
    }
    const QDateTime parsed =
        QDateTime::fromString(QString::fromStdString(value->get<std::string>()), Qt::ISODateWithMs);
    return parsed.isValid() ? std::optional<QDateTime>(parsed) : std::nullopt;
}

QStringList stringList(const Json& object, const char* key)
{
    const Json* value = jsonMember(object, key);
    QStringList items;
    if (value && value->is_array()) {
        for (const Json& item : *value) {
            // Elements are converted and none is dropped: ["a", 2, null] gives "a", "2" and
            // "null".
            items.append(textForm(item));
        }
    }
    return items;
}

} // namespace ketravo::noteJson
