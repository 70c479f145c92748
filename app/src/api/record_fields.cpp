/*
 * Reads members of a JSON record into Qt values, starting from jsonMember so that null and absent
 * look alike. Most strict readers pass through typedMember, which throws on a wrong type and
 * leaves the absent case to its caller; the lenient ones return nothing or convert with textForm.
 * Readers that return a Json pointer point into the record, which must outlive the result.
 */
#include "api/record_fields.h"

#include "api/record_parse_error.h"

#include <cmath>

namespace ketravo::fields {

namespace {

// Far beyond any token lifetime, and well inside what QDateTime can add.
constexpr double maxSeconds = 1.0e12;
// Well inside what a qint64 holds.
constexpr double maxInteger = 9.0e18;

[[noreturn]] void wrongType(const char* name, const char* expected, const Json& value)
{
    throw RecordParseError(std::string("`") + name + "` must be " + expected + ", not " +
                           value.type_name());
}

QString stringOf(const Json& value)
{
    return QString::fromStdString(value.get<std::string>());
}

// The member when it is absent or of the type `is` checks; otherwise the record fails.
const Json* typedMember(const Json& record, const char* name, bool (Json::*is)() const noexcept,
                        const char* expected)
{
    const Json* value = jsonMember(record, name);
    // wrongType never returns, so callers get either null or a value of the checked type and can
    // convert it without testing again.
    if (value && !(value->*is)()) {
        wrongType(name, expected, *value);
    }
    return value;
}

const Json* stringMember(const Json& record, const char* name)
{
    return typedMember(record, name, &Json::is_string, "a string");
}

const Json* numberMember(const Json& record, const char* name)
{
    return typedMember(record, name, &Json::is_number, "a number");
}

} // namespace

QString requiredText(const Json& record, const char* name)
{
    const Json* value = stringMember(record, name);
    // A wrong type has already thrown inside stringMember, so only an absent or null member gets
    // here. An empty string is present and passes.
    if (!value) {
        throw RecordParseError(std::string("`") + name + "` is required");
    }
    return stringOf(*value);
}

std::optional<QString> optionalText(const Json& record, const char* name)
{
    const Json* value = stringMember(record, name);
    return value ? std::optional(stringOf(*value)) : std::nullopt;
}

QString text(const Json& record, const char* name)
{
    return optionalText(record, name).value_or(QString());
}

bool flag(const Json& record, const char* name, bool fallback)
{
    const Json* value = typedMember(record, name, &Json::is_boolean, "a boolean");
    return value ? value->get<bool>() : fallback;
}

std::optional<double> optionalNumber(const Json& record, const char* name)
{
    const Json* value = numberMember(record, name);
    return value ? std::optional(value->get<double>()) : std::nullopt;
}

qint64 integerOf(const Json& record, const char* name, qint64 fallback)
{
    const Json* value = numberMember(record, name);
    if (!value) {
        return fallback;
    }
    // Integers skip the route through double, which would lose digits above 2^53: 9007199254740993
    // would come back as 9007199254740992.
    if (value->is_number_integer()) {
        return value->get<qint64>();
    }
    // Truncation goes towards zero, so 3.9 gives 3 and -3.9 gives -3. The range is checked before
    // the cast because converting a double that does not fit a qint64 is undefined; 1e19 fails the
    // record.
    const double number = std::trunc(value->get<double>());
    if (!std::isfinite(number) || std::abs(number) > maxInteger) {
        wrongType(name, "a number in range", *value);
    }
    return static_cast<qint64>(number);
}

const Json* arrayOf(const Json& record, const char* name)
{
    return typedMember(record, name, &Json::is_array, "an array");
}

void requireNumber(const Json& record, const char* name)
{
    // The result is dropped on purpose: the call matters for the exception it throws on a wrong
    // type.
    numberMember(record, name);
}

void requireText(const Json& record, const char* name)
{
    stringMember(record, name);
}

QString scalarText(const Json& record, std::initializer_list<const char*> names)
{
    // The order of names is their priority. A null member is passed over, but the first one
    // present decides: if it is an object or array the record fails, even when a later name holds
    // a usable value.
    for (const char* name : names) {
        const Json* value = jsonMember(record, name);
        if (!value) {
            continue;
        }
        if (value->is_string() || value->is_number() || value->is_boolean()) {
            return textForm(*value);
        }
        wrongType(name, "a string or a number", *value);
    }
    return {};
}

std::optional<QDateTime> secondsFrom(const QDateTime& now, const Json& record, const char* name)
{
    const Json* value = jsonMember(record, name);
    // Only a JSON number counts; the text "3600" gives nothing instead of an error.
    if (!value || !value->is_number()) {
        return std::nullopt;
    }
    const double seconds = std::trunc(value->get<double>());
    // Checked before the cast and the addition. The bound applies to the magnitude, so negative
    // values are allowed: -60 gives a minute before now.
    if (!std::isfinite(seconds) || std::abs(seconds) > maxSeconds) {
        wrongType(name, "a number of seconds in range", *value);
    }
    return now.addSecs(static_cast<qint64>(seconds));
}

QString textForm(const Json& value)
{
    if (value.is_string()) {
        return stringOf(value);
    }
    // Reached by everything but strings, which would otherwise gain JSON quotes. Invalid UTF-8
    // inside is replaced rather than thrown on, which keeps the lenient readers from failing.
    return QString::fromStdString(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

std::optional<QString> convertedText(const Json& record, const char* name)
{
    const Json* value = jsonMember(record, name);
    return value ? std::optional(textForm(*value)) : std::nullopt;
}

QString textOf(const Json& record, const char* name, const QString& fallback)
{
    return convertedText(record, name).value_or(fallback);
}

QStringList textList(const Json& record, const char* name)
{
    const Json* value = jsonMember(record, name);
    QStringList items;
    if (value && value->is_array()) {
        for (const Json& item : *value) {
            // Null counts as absent for the member itself but not for its elements: [1, "a", null]
            // gives "1", "a" and "null".
            items.append(textForm(item));
        }
    }
    return items;
}

const Json* objectOf(const Json& record, const char* name)
{
    const Json* value = jsonMember(record, name);
    return value && value->is_object() ? value : nullptr;
}

std::optional<QDateTime> isoDateTime(const Json* value)
{
    // A null pointer is accepted so that the result of jsonMember can be passed straight in.
    if (!value || !value->is_string()) {
        return std::nullopt;
    }
    const QDateTime parsed = QDateTime::fromString(stringOf(*value), Qt::ISODateWithMs);
    return parsed.isValid() ? std::optional(parsed) : std::nullopt;
}

std::optional<QDateTime> isoDateTime(const Json& record, const char* name)
{
    return isoDateTime(jsonMember(record, name));
}

std::optional<QDateTime> localDateTime(const Json& record, const char* name)
{
    const Json* value = jsonMember(record, name);
    if (!value || !value->is_string()) {
        return std::nullopt;
    }
    const QString text = stringOf(*value);
    // Ten characters is the length of yyyy-MM-dd, so a text of that length is tried as a bare date
    // only, and gives nothing if it is not one.
    if (text.size() == 10) {
        const QDate date = QDate::fromString(text, Qt::ISODate);
        return date.isValid() ? std::optional(QDateTime(date, QTime(0, 0))) : std::nullopt;
    }
    const QDateTime parsed = QDateTime::fromString(text, Qt::ISODateWithMs);
    // toLocalTime keeps the instant and changes the clock reading: 10:00 UTC becomes 12:00 in a
    // zone two hours ahead.
    return parsed.isValid() ? std::optional(parsed.toLocalTime()) : std::nullopt;
}

} // namespace ketravo::fields
