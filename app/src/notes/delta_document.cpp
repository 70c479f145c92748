/*
 * Builds, compares and converts lists of insert operations. The factories and the constructor swap
 * a missing attribute set for one shared empty object, so the other methods dereference the set
 * without a check. Text added through insert() or append() is merged into the last operation when
 * both are text with equal attributes, while embedded items and operations read from JSON are
 * pushed as they come. Reading skips elements it cannot use, and writing leaves out empty
 * attributes.
 */
#include "delta_document.h"

namespace ketravo {

const SharedDeltaAttributes& noDeltaAttributes()
{
    static const SharedDeltaAttributes none =
        std::make_shared<const DeltaAttributes>(DeltaAttributes::object());
    return none;
}

SharedDeltaAttributes shareDeltaAttributes(DeltaAttributes attributes)
{
    // The default argument {} is a JSON null, not an object, so it takes this path too and costs
    // no allocation.
    if (!attributes.is_object() || attributes.empty()) {
        return noDeltaAttributes();
    }
    return std::make_shared<const DeltaAttributes>(std::move(attributes));
}

DeltaOperation::DeltaOperation(QString text, std::optional<nlohmann::ordered_json> embed,
                               SharedDeltaAttributes attributes)
    : _text(std::move(text))
    , _embed(std::move(embed))
    , _attributes(attributes ? std::move(attributes) : noDeltaAttributes())
{}

DeltaOperation DeltaOperation::text(QString text, DeltaAttributes attributes)
{
    return {std::move(text), std::nullopt, shareDeltaAttributes(std::move(attributes))};
}

DeltaOperation DeltaOperation::text(QString text, SharedDeltaAttributes attributes)
{
    return {std::move(text), std::nullopt, std::move(attributes)};
}

DeltaOperation DeltaOperation::embed(nlohmann::ordered_json value, DeltaAttributes attributes)
{
    return {QString(), std::move(value), shareDeltaAttributes(std::move(attributes))};
}

DeltaOperation DeltaOperation::embed(nlohmann::ordered_json value, SharedDeltaAttributes attributes)
{
    return {QString(), std::move(value), std::move(attributes)};
}

bool DeltaOperation::hasAttributesOf(const DeltaOperation& other) const
{
    // Runs that share one set match by pointer; only different pointers need the full comparison.
    // ordered_json compares members in order, so bold before italic and italic before bold count
    // as different.
    return _attributes == other._attributes || *_attributes == *other._attributes;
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
    // A missing member reads as JSON null, which text() and embed() turn into the empty set, just
    // like attributes of a wrong type.
    const DeltaAttributes read = attributes == json.end() ? DeltaAttributes() : *attributes;
    if (insert->is_string()) {
        return text(QString::fromStdString(insert->get<std::string>()), read);
    }
    if (insert->is_object()) {
        return embed(*insert, read);
    }
    return std::nullopt;
}

void DeltaOperation::appendText(QStringView text)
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
    if (!_attributes->empty()) {
        json["attributes"] = *_attributes;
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
    const DeltaAttributes& none = *noDeltaAttributes();
    // A null default has to compare as the empty object that attributes() returns; left as null it
    // would never match, and plain runs would not merge.
    const DeltaAttributes& normalized = attributes.is_object() ? attributes : none;
    if (!_operations.empty() && _operations.back().isText() &&
        _operations.back().attributes() == normalized) {
        _operations.back().appendText(text);
        return;
    }
    _operations.push_back(DeltaOperation::text(text, normalized));
}

void DeltaDocument::insert(const QString& text, const SharedDeltaAttributes& attributes)
{
    append(DeltaOperation::text(text, attributes));
}

void DeltaDocument::append(DeltaOperation operation)
{
    // With "ab" in bold at the end, appending "cd" in bold gives one run "abcd", while a plain
    // "cd" starts a second run.
    if (operation.isText() && !_operations.empty() && _operations.back().isText() &&
        _operations.back().hasAttributesOf(operation)) {
        _operations.back().appendText(operation.text());
        return;
    }
    // An empty text run is dropped, but an embedded item is kept although its text() is empty too.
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
    // An embedded item at the end gives false even when the text before it ends in a line feed.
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
        // Line feeds and no-break spaces are white space to QChar, so a document of just "\n" has
        // no content.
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
    // The inner pair starts with a string, so the braces build an object with one member rather
    // than an array.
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
        // Points into the caller's JSON, so the array is not copied.
        ops = &*member;
    }
    if (!ops->is_array()) {
        return std::nullopt;
    }
    DeltaDocument document;
    for (const auto& element : *ops) {
        if (auto operation = DeltaOperation::fromJson(element)) {
            // Pushed directly rather than through append(), so empty runs and neighbouring runs
            // with equal attributes stay as stored; an element that gives no operation is skipped
            // and the rest is kept.
            document._operations.push_back(std::move(*operation));
        }
    }
    return document;
}

} // namespace ketravo
