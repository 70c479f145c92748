/*
 * Turns Delta documents into plain text, Markdown or readable text lines. Both line-based
 * converters split each operation's text at line feeds and gather the pieces in `line`, which
 * carries over from one operation to the next. When a line feed arrives, the attributes of the
 * operation holding it decide the prefix of the whole line, while inline styles come from the
 * operation of each piece. linePrefix looks at one line alone, whereas ListMarkers remembers
 * earlier lines and so has to see every line in order.
 */
#include "quill_delta.h"

#include "api/bounded_json.h"

#include <QStringList>
#include <algorithm>
#include <cstdint>
#include <vector>

namespace ketravo::QuillDelta {

namespace {

using Json = nlohmann::ordered_json;

// An empty result means "not a Delta document", and the callers then return the content as it
// came.
std::optional<DeltaDocument> decode(const QString& content)
{
    // The content came from the server: nested too deep, it is plain text too.
    const QByteArray utf8 = content.toUtf8();
    Json json;
    try {
        json = parseBoundedJson(utf8);
    } catch (const Json::exception&) {
        return std::nullopt;
    } catch (const JsonTooDeep&) {
        return std::nullopt;
    }
    return DeltaDocument::fromJson(json);
}

// Only a JSON boolean counts: a missing attribute, the string "true" or the number 1 all read as
// not set.
bool isTrue(const Json& attributes, const char* name)
{
    const auto found = attributes.find(name);
    return found != attributes.end() && found->is_boolean() && found->get<bool>();
}

// The order of the steps sets the nesting, with code innermost and the link outermost. Bold italic
// "x" with a link becomes "[***x***](url)".
QString applyInline(const QString& piece, const Json& attributes)
{
    // Splitting at line feeds yields empty pieces, and styling one would leave bare marks such as
    // "****".
    if (piece.isEmpty()) {
        return piece;
    }
    QString styled = piece;
    if (isTrue(attributes, "code")) {
        styled = u'`' + styled + u'`';
    }
    if (isTrue(attributes, "italic")) {
        styled = u'*' + styled + u'*';
    }
    if (isTrue(attributes, "bold")) {
        styled = QStringLiteral("**") + styled + QStringLiteral("**");
    }
    const auto link = attributes.find("link");
    if (link != attributes.end() && link->is_string() && !link->get<std::string>().empty()) {
        styled = u'[' + styled + QStringLiteral("](") +
                 QString::fromStdString(link->get<std::string>()) + u')';
    }
    return styled;
}

// The first match wins, so a line gets one prefix at most. Header 2 gives "## "; a level outside 1
// to 6 falls through to the later checks.
QString linePrefix(const Json& attributes)
{
    const auto header = attributes.find("header");
    if (header != attributes.end() && header->is_number_integer()) {
        const auto level = header->get<std::int64_t>();
        if (level >= 1 && level <= 6) {
            return QString(qsizetype(level), u'#') + u' ';
        }
    }
    if (isTrue(attributes, "blockquote")) {
        return QStringLiteral("> ");
    }
    if (isTrue(attributes, "code-block")) {
        return QStringLiteral("    ");
    }
    const auto list = attributes.find("list");
    if (list != attributes.end() && list->is_string()) {
        if (*list == "ordered") {
            // Every item may say "1. ", since Markdown renderers number a list's items themselves.
            return QStringLiteral("1. ");
        }
        if (*list == "bullet") {
            return QStringLiteral("- ");
        }
    }
    return {};
}

// Numbers the ordered items of a list, one counter per nesting level. A bullet
// or a shallower item ends the deeper runs; any line outside a list ends them all.
class ListMarkers
{
public:
    QString markerFor(const Json& attributes)
    {
        const auto list = attributes.find("list");
        if (list == attributes.end() || !list->is_string() ||
            (*list != "ordered" && *list != "bullet")) {
            _counts.clear();
            return {};
        }
        const auto indentAttribute = attributes.find("indent");
        const std::size_t indent =
            indentAttribute != attributes.end() && indentAttribute->is_number_integer()
                ? std::size_t(std::clamp<std::int64_t>(indentAttribute->get<std::int64_t>(), 0,
                                                       maximumIndent))
                : 0;
        // Shrinking drops the counters of deeper levels, and growing adds new ones at 0. Ordered
        // items at indents 0, 1, 1, 0, 1 are therefore numbered 1, 1, 2, 2, 1.
        _counts.resize(indent + 1);
        const QString padding(qsizetype(2 * indent), u' ');
        if (*list == "bullet") {
            // A bullet also ends the numbering at its own level, so the next ordered item there
            // starts at 1 again.
            _counts[indent] = 0;
            return padding + QStringLiteral("- ");
        }
        return padding + QString::number(++_counts[indent]) + QStringLiteral(". ");
    }

private:
    // Deeper levels than any editor makes would only widen the margin.
    static constexpr std::int64_t maximumIndent = 8;
    std::vector<int> _counts;
};

} // namespace

QString toPlainText(const std::optional<QString>& content)
{
    if (!content || content->isEmpty()) {
        return {};
    }
    const auto document = decode(*content);
    return document ? document->toPlainText() : *content;
}

QString toMarkdown(const std::optional<QString>& content)
{
    if (!content || content->isEmpty()) {
        return {};
    }
    const auto document = decode(*content);
    return document ? toMarkdown(*document) : *content;
}

QString toMarkdown(const DeltaDocument& document)
{
    QString output;
    QString line;
    for (const DeltaOperation& operation : document.operations()) {
        if (!operation.isText()) {
            continue;
        }
        const QStringList pieces = operation.text().split(u'\n');
        for (qsizetype i = 0; i < pieces.size(); ++i) {
            line += applyInline(pieces[i], operation.attributes());
            // Every piece but the last was followed by a line feed. "Title" followed by an
            // operation "\n" with header 1 gives "# Title"; the last piece waits in `line` for
            // what comes next.
            if (i + 1 < pieces.size()) {
                output += linePrefix(operation.attributes()) + line + u'\n';
                line.clear();
            }
        }
    }
    // Text after the last line feed has no line attributes, so it gets no prefix.
    if (!line.isEmpty()) {
        output += line + u'\n';
    }
    // Trailing blank lines shrink to a single final line feed.
    while (output.endsWith(QStringLiteral("\n\n"))) {
        output.chop(1);
    }
    return output;
}

QString toTextLines(const DeltaDocument& document)
{
    QString output;
    QString line;
    ListMarkers markers;
    for (const DeltaOperation& operation : document.operations()) {
        if (!operation.isText()) {
            continue;
        }
        const QStringList pieces = operation.text().split(u'\n');
        for (qsizetype i = 0; i < pieces.size(); ++i) {
            line += pieces[i];
            if (i + 1 < pieces.size()) {
                output += markers.markerFor(operation.attributes()) + line + u'\n';
                line.clear();
            }
        }
    }
    // An unfinished last line is added without a marker, as no line feed brought attributes for
    // it.
    output += line;
    while (output.endsWith(u'\n')) {
        output.chop(1);
    }
    return output;
}

} // namespace ketravo::QuillDelta
