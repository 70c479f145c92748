#pragma once
// A rich-text document in the Delta format the note editor works on: a list of
// insert operations, each a text run or an embedded item (an object such as
// {"image": url}), with optional attributes. Line attributes (header, list,
// blockquote, code-block) sit on the operation that inserts the line feed.

#include <QString>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

namespace ketravo {

using DeltaAttributes = nlohmann::ordered_json;
// One set of attributes shared by every operation that carries it: a long document has
// tens of thousands of runs but only a handful of distinct attribute sets. Always an object.
using SharedDeltaAttributes = std::shared_ptr<const DeltaAttributes>;

// The shared empty attribute set.
const SharedDeltaAttributes& noDeltaAttributes();
// The attributes as a shared set (an empty one when they are not an object).
SharedDeltaAttributes shareDeltaAttributes(DeltaAttributes attributes);

class DeltaOperation
{
public:
    static DeltaOperation text(QString text, DeltaAttributes attributes = {});
    static DeltaOperation text(QString text, SharedDeltaAttributes attributes);
    static DeltaOperation embed(nlohmann::ordered_json value, DeltaAttributes attributes = {});
    static DeltaOperation embed(nlohmann::ordered_json value, SharedDeltaAttributes attributes);

    // Reads one operation; anything whose `insert` is neither a text nor an object
    // gives nothing. Attributes that are not an object count as none.
    static std::optional<DeltaOperation> fromJson(const nlohmann::ordered_json& json);
    nlohmann::ordered_json toJson() const;

    bool isText() const { return !_embed.has_value(); }
    const QString& text() const { return _text; }
    const nlohmann::ordered_json& embedValue() const { return *_embed; }
    // Always an object, possibly empty.
    const DeltaAttributes& attributes() const { return *_attributes; }
    const SharedDeltaAttributes& sharedAttributes() const { return _attributes; }
    // Whether both carry equal attributes.
    bool hasAttributesOf(const DeltaOperation& other) const;
    // Extends a text run in place; an embedded item stays as it is.
    void appendText(QStringView text);

    friend bool operator==(const DeltaOperation& a, const DeltaOperation& b)
    {
        return a._text == b._text && a._embed == b._embed && a.hasAttributesOf(b);
    }

private:
    DeltaOperation(QString text, std::optional<nlohmann::ordered_json> embed,
                   SharedDeltaAttributes attributes);

    QString _text;
    std::optional<nlohmann::ordered_json> _embed;
    SharedDeltaAttributes _attributes;
};

class DeltaDocument
{
public:
    // Appends text, merged into the previous run when both carry the same attributes.
    void insert(const QString& text, const DeltaAttributes& attributes = {});
    void insert(const QString& text, const SharedDeltaAttributes& attributes);
    void insertEmbed(nlohmann::ordered_json value, const DeltaAttributes& attributes = {});
    // Appends the operation, a text run merged as insert() merges it.
    void append(DeltaOperation operation);

    const std::vector<DeltaOperation>& operations() const { return _operations; }
    bool endsWithLineFeed() const;
    // The text runs in order; embedded items contribute nothing.
    QString toPlainText() const;
    // True when some text run holds more than white space or any item is embedded
    // (an image alone is content).
    bool hasContent() const;

    // {"ops": [...]}. fromJson takes that object or the bare array and keeps the
    // operations as they are (no merging); anything else gives nothing.
    nlohmann::ordered_json toJson() const;
    static std::optional<DeltaDocument> fromJson(const nlohmann::ordered_json& json);

    friend bool operator==(const DeltaDocument&, const DeltaDocument&) = default;

private:
    std::vector<DeltaOperation> _operations;
};

} // namespace ketravo
