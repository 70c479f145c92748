/*
 * Typed access to the members of a JSON record, on top of jsonMember(), which yields a pointer or
 * null when the member is absent. Each reader first settles absence, with an exception, a fallback
 * or an empty result, and then the type. Most type mismatches end in wrongType(), which names the
 * member; objectOf() and the two date readers are more lenient and give nothing instead.
 */
#include "auth/models/auth_fields.h"

#include "auth/models/auth_record_error.h"

#include <cmath>

namespace ketravo::authfields {

namespace {

// Far beyond any token lifetime, and well inside what QDateTime can add.
constexpr double maxSeconds = 1.0e12;

// A number under "platform" reads: `platform` must be a string, not number.
[[noreturn]] void wrongType(const char* name, const char* expected, const Json& value)
{
    throw AuthRecordError(std::string("`") + name + "` must be " + expected + ", not " +
                          value.type_name());
}

QString textOf(const Json& value)
{
    return QString::fromStdString(value.get<std::string>());
}

} // namespace

QString requiredText(const Json& record, const char* name)
{
    const Json* value = jsonMember(record, name);
    if (!value) {
        throw AuthRecordError(std::string("`") + name + "` is required");
    }
    if (!value->is_string()) {
        wrongType(name, "a string", *value);
    }
    return textOf(*value);
}

// Absent and empty look alike to the caller; optionalText() keeps them apart.
QString text(const Json& record, const char* name)
{
    return optionalText(record, name).value_or(QString());
}

std::optional<QString> optionalText(const Json& record, const char* name)
{
    const Json* value = jsonMember(record, name);
    if (!value) {
        return std::nullopt;
    }
    if (!value->is_string()) {
        wrongType(name, "a string", *value);
    }
    return textOf(*value);
}

// The order of names is their priority, and the first present one decides. With names uid and id,
// a null uid and an id of 42 give "42", but an array under uid throws even though id is usable. An
// empty text counts as present. With none present the result is empty.
QString scalarText(const Json& record, std::initializer_list<const char*> names)
{
    for (const char* name : names) {
        const Json* value = jsonMember(record, name);
        if (!value) {
            continue;
        }
        if (value->is_string()) {
            return textOf(*value);
        }
        if (value->is_number() || value->is_boolean()) {
            return QString::fromStdString(value->dump());
        }
        wrongType(name, "a string or a number", *value);
    }
    return {};
}

bool flag(const Json& record, const char* name, bool fallback)
{
    const Json* value = jsonMember(record, name);
    if (!value) {
        return fallback;
    }
    if (!value->is_boolean()) {
        wrongType(name, "a boolean", *value);
    }
    return value->get<bool>();
}

// The pointer refers into the record and is valid only as long as that lives.
const Json* arrayOf(const Json& record, const char* name)
{
    const Json* value = jsonMember(record, name);
    if (value && !value->is_array()) {
        wrongType(name, "an array", *value);
    }
    return value;
}

const Json* objectOf(const Json& record, const char* name)
{
    const Json* value = jsonMember(record, name);
    return value && value->is_object() ? value : nullptr;
}

// Takes a pointer so that a lookup result can be passed straight in, null included.
std::optional<QDateTime> isoDateTime(const Json* value)
{
    if (!value || !value->is_string()) {
        return std::nullopt;
    }
    const QDateTime parsed = QDateTime::fromString(textOf(*value), Qt::ISODateWithMs);
    return parsed.isValid() ? std::optional(parsed) : std::nullopt;
}

std::optional<QDateTime> secondsFrom(const QDateTime& now, const Json& record, const char* name)
{
    const Json* value = jsonMember(record, name);
    if (!value || !value->is_number()) {
        return std::nullopt;
    }
    // Cuts toward zero: 59.9 gives 59 and -1.5 gives -1.
    const double seconds = std::trunc(value->get<double>());
    // Must precede the cast below, since converting an out-of-range double to an integer is
    // undefined behaviour.
    if (!std::isfinite(seconds) || std::abs(seconds) > maxSeconds) {
        wrongType(name, "a number of seconds in range", *value);
    }
    return now.addSecs(static_cast<qint64>(seconds));
}

} // namespace ketravo::authfields
