#pragma once
// A decoded response body: absent (no bytes), JSON (maps and lists with key
// order kept) or text (anything that is not JSON).

#include <QByteArray>
#include <QString>
#include <nlohmann/json.hpp>
#include <variant>

namespace ketravo {

using Json = nlohmann::ordered_json;

class ResponseBody
{
public:
    ResponseBody() = default;
    explicit ResponseBody(Json json)
        : _value(std::move(json))
    {}
    explicit ResponseBody(QString text)
        : _value(std::move(text))
    {}

    bool isAbsent() const { return std::holds_alternative<std::monostate>(_value); }
    bool isJson() const { return std::holds_alternative<Json>(_value); }
    bool isText() const { return std::holds_alternative<QString>(_value); }

    // Only valid when isJson() / isText().
    const Json& json() const { return std::get<Json>(_value); }
    const QString& text() const { return std::get<QString>(_value); }

    // Bytes as they arrived: absent when empty, JSON when the content type says so
    // and they parse within the nesting limit (bounded_json.h), text otherwise.
    static ResponseBody decode(const QByteArray& bytes, const QByteArray& contentType);

    // JSON serialised, text as is, absent as the empty text.
    QString textForm() const;

private:
    std::variant<std::monostate, Json, QString> _value;
};

} // namespace ketravo
