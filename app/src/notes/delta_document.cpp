#include "delta_document.h"

namespace ketravo {

namespace {

DeltaAttributes attributesOrEmpty(DeltaAttributes attributes)
{
    return attributes.is_object() ? std::move(attributes) : DeltaAttributes::object();
}

} // namespace

DeltaOperation DeltaOperation::text(QString text, DeltaAttributes attributes)
{
    DeltaOperation operation;
    operation._text = std::move(text);
    operation._attributes = attributesOrEmpty(std::move(attributes));
    return operation;
}

DeltaOperation DeltaOperation::embed(nlohmann::ordered_json value, DeltaAttributes attributes)
{
    DeltaOperation operation;
    operation._embed = std::move(value);
    operation._attributes = attributesOrEmpty(std::move(attributes));
    return operation;
}

std::optional<DeltaOperation> DeltaOperation::fromJson(const nlohmann::ordered_json& json)
{
    if (!json.is_object()) {
        return std::nullopt;
    }
    const auto insert = json.find("insert");
    if (insert == json.end()) {
        return std::nullopt;
    }
    const auto attributes = json.find("attributes");
    const DeltaAttributes read = attributes == json.end() ? DeltaAttributes() : *attributes;
    if (insert->is_string()) {
        return text(QString::fromStdString(insert->get<std::string>()), read);
    }
    if (insert->is_object()) {
        return embed(*insert, read);
    }
    return std::nullopt;
}

void DeltaOperation::appendText(const QString& text)
{
    if (isText()) {
        _text += text;
    }
}

nlohmann::ordered_json DeltaOperation::toJson() const
{
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    if (isText()) {
        json["insert"] = _text.toStdString();
    } else {
        json["insert"] = *_embed;
    }
    if (!_attributes.empty()) {
        json["attributes"] = _attributes;
    }
    return json;
}

void DeltaDocument::insert(const QString& text, const DeltaAttributes& attributes)
{
    if (text.isEmpty()) {
        return;
    }
    // Compared in place: copying the attributes for every insert costs more
    // than the insert itself.
    static const DeltaAttributes none = DeltaAttributes::object();
    const DeltaAttributes& normalized = attributes.is_object() ? attributes : none;
    if (!_operations.empty() && _operations.back().isText() &&
        _operations.back().attributes() == normalized) {
        _operations.back().appendText(text);
        return;
    }
    _operations.push_back(DeltaOperation::text(text, normalized));
}

void DeltaDocument::append(DeltaOperation operation)
{
    if (operation.isText() && !_operations.empty() && _operations.back().isText() &&
        _operations.back().attributes() == operation.attributes()) {
        _operations.back().appendText(operation.text());
        return;
    }
    if (!operation.isText() || !operation.text().isEmpty()) {
        _operations.push_back(std::move(operation));
    }
}

void DeltaDocument::insertEmbed(nlohmann::ordered_json value, const DeltaAttributes& attributes)
{
    _operations.push_back(DeltaOperation::embed(std::move(value), attributes));
}

bool DeltaDocument::endsWithLineFeed() const
{
    return !_operations.empty() && _operations.back().isText() &&
           _operations.back().text().endsWith(QLatin1Char('\n'));
}

QString DeltaDocument::toPlainText() const
{
    QString text;
    for (const DeltaOperation& operation : _operations) {
        if (operation.isText()) {
            text += operation.text();
        }
    }
    return text;
}

bool DeltaDocument::hasContent() const
{
    for (const DeltaOperation& operation : _operations) {
        if (!operation.isText()) {
            return true;
        }
        for (QChar c : operation.text()) {
            if (!c.isSpace()) {
                return true;
            }
        }
    }
    return false;
}

nlohmann::ordered_json DeltaDocument::toJson() const
{
    nlohmann::ordered_json ops = nlohmann::ordered_json::array();
    for (const DeltaOperation& operation : _operations) {
        ops.push_back(operation.toJson());
    }
    return nlohmann::ordered_json{{"ops", std::move(ops)}};
}

std::optional<DeltaDocument> DeltaDocument::fromJson(const nlohmann::ordered_json& json)
{
    const nlohmann::ordered_json* ops = &json;
    if (json.is_object()) {
        const auto member = json.find("ops");
        if (member == json.end()) {
            return std::nullopt;
        }
        ops = &*member;
    }
    if (!ops->is_array()) {
        return std::nullopt;
    }
    DeltaDocument document;
    for (const auto& element : *ops) {
        if (auto operation = DeltaOperation::fromJson(element)) {
            document._operations.push_back(std::move(*operation));
        }
    }
    return document;
}

} // namespace ketravo
