#include "tasks/models/wire_fields.h"

#include "api/record_parse_error.h"

#include <cmath>

namespace ketravo::wire {

namespace {

[[noreturn]] void wrongType(const char* name, const char* expected, const Json& value)
{
    throw RecordParseError(std::string("`") + name + "` must be " + expected + ", not " +
                           value.type_name());
}

} // namespace

QString textOf(const Json& value)
{
    if (value.is_string()) {
        return QString::fromStdString(value.get<std::string>());
    }
    if (value.is_null()) {
        return {};
    }
    return QString::fromStdString(value.dump());
}

QString textOf(const Json& record, const char* name, const QString& fallback)
{
    const Json* value = jsonMember(record, name);
    return value ? textOf(*value) : fallback;
}

std::optional<QString> optionalText(const Json& record, const char* name)
{
    const Json* value = jsonMember(record, name);
    return value ? std::optional(textOf(*value)) : std::nullopt;
}

qint64 integerOf(const Json& record, const char* name, qint64 fallback)
{
    const Json* value = jsonMember(record, name);
    if (!value) {
        return fallback;
    }
    if (value->is_number_integer()) {
        return value->get<qint64>();
    }
    if (value->is_number_float()) {
        const double number = std::trunc(value->get<double>());
        if (!std::isfinite(number) || std::abs(number) > 9.0e18) {
            wrongType(name, "a number in range", *value);
        }
        return static_cast<qint64>(number);
    }
    wrongType(name, "a number", *value);
}

void requireNumber(const Json& record, const char* name)
{
    const Json* value = jsonMember(record, name);
    if (value && !value->is_number()) {
        wrongType(name, "a number", *value);
    }
}

void requireText(const Json& record, const char* name)
{
    const Json* value = jsonMember(record, name);
    if (value && !value->is_string()) {
        wrongType(name, "a string", *value);
    }
}

const Json* arrayOf(const Json& record, const char* name)
{
    const Json* value = jsonMember(record, name);
    if (value && !value->is_array()) {
        wrongType(name, "an array", *value);
    }
    return value;
}

std::optional<QDateTime> parseDate(const Json& value)
{
    if (!value.is_string()) {
        return std::nullopt;
    }
    const QString text = QString::fromStdString(value.get<std::string>());
    if (text.size() == 10) {
        const QDate date = QDate::fromString(text, Qt::ISODate);
        return date.isValid() ? std::optional(QDateTime(date, QTime(0, 0))) : std::nullopt;
    }
    const QDateTime parsed = QDateTime::fromString(text, Qt::ISODateWithMs);
    return parsed.isValid() ? std::optional(parsed.toLocalTime()) : std::nullopt;
}

std::optional<QDateTime> parseDate(const Json& record, const char* name)
{
    const Json* value = jsonMember(record, name);
    return value ? parseDate(*value) : std::nullopt;
}

QString wireDate(const QDateTime& dateTime)
{
    const QDate date = dateTime.toLocalTime().date();
    return QStringLiteral("%1-%2-%3")
        .arg(date.year(), 4, 10, QLatin1Char('0'))
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.day(), 2, 10, QLatin1Char('0'));
}

} // namespace ketravo::wire
