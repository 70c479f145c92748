#include "delta_to_html.h"

#include "notes/safe_link.h"

#include <QStringList>
#include <algorithm>
#include <array>
#include <vector>

namespace ketravo {

namespace {

using Json = nlohmann::ordered_json;

// A piece of one operation that lies on one line; an embedded item has no text.
struct Segment
{
    const DeltaOperation* operation;
    QStringView text;
};

struct Line
{
    std::vector<Segment> content;
    const Json* attributes = nullptr;
};

const Json& noAttributes()
{
    static const Json none = Json::object();
    return none;
}

std::vector<Line> splitLines(const DeltaDocument& document)
{
    std::vector<Line> lines(1);
    for (const DeltaOperation& operation : document.operations()) {
        if (!operation.isText()) {
            lines.back().content.push_back({&operation, {}});
            continue;
        }
        const QStringView text = operation.text();
        qsizetype start = 0;
        for (qsizetype feed = text.indexOf(u'\n'); feed >= 0; feed = text.indexOf(u'\n', start)) {
            if (feed > start) {
                lines.back().content.push_back({&operation, text.sliced(start, feed - start)});
            }
            lines.back().attributes = &operation.attributes();
            lines.emplace_back();
            start = feed + 1;
        }
        if (start < text.size()) {
            lines.back().content.push_back({&operation, text.sliced(start)});
        }
    }
    if (lines.back().content.empty()) {
        lines.pop_back();
    }
    for (Line& line : lines) {
        if (!line.attributes) {
            line.attributes = &noAttributes();
        }
    }
    return lines;
}

bool isSet(const Json& attributes, const char* key)
{
    const auto found = attributes.find(key);
    return found != attributes.end() && !found->is_null() && *found != false;
}

QString textAttribute(const Json& attributes, const char* key)
{
    const auto found = attributes.find(key);
    if (found == attributes.end() || !found->is_string()) {
        return {};
    }
    return QString::fromStdString(found->get<std::string>());
}

int headerLevel(const Json& attributes)
{
    const auto found = attributes.find("header");
    if (found == attributes.end() || !found->is_number_integer()) {
        return 0;
    }
    const auto level = found->get<std::int64_t>();
    return level >= 1 && level <= 6 ? int(level) : 0;
}

QString listKind(const Json& attributes)
{
    const QString kind = textAttribute(attributes, "list");
    if (kind == u"ordered" || kind == u"bullet" || kind == u"checked" || kind == u"unchecked") {
        return kind;
    }
    return {};
}

// Deeper levels still read back, but nothing a note needs goes this far.
constexpr int maxIndent = 8;

int indentOf(const Json& attributes)
{
    const auto found = attributes.find("indent");
    if (found == attributes.end() || !found->is_number_integer()) {
        return 0;
    }
    return int(std::clamp<std::int64_t>(found->get<std::int64_t>(), 0, maxIndent));
}

bool isDivider(const Segment& segment)
{
    const DeltaOperation& operation = *segment.operation;
    return !operation.isText() && operation.embedValue().is_object() &&
           operation.embedValue().contains("divider");
}

bool isDividerLine(const Line& line)
{
    return line.content.size() == 1 && isDivider(line.content.front()) && line.attributes->empty();
}

class HtmlWriter
{
public:
    QString write(const DeltaDocument& document)
    {
        const std::vector<Line> lines = splitLines(document);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const Line& line = lines[i];
            if (isSet(*line.attributes, "code-block")) {
                _closeLists(0);
                const bool opens = i == 0 || !isSet(*lines[i - 1].attributes, "code-block");
                const bool closes =
                    i + 1 == lines.size() || !isSet(*lines[i + 1].attributes, "code-block");
                // The parser drops a line feed right after <pre>, so one is
                // written there for an empty first line to survive.
                _html += opens ? QStringLiteral("<pre>\n") : QString();
                _writeContent(line, true);
                _html += u'\n';
                _html += closes ? QStringLiteral("</pre>") : QString();
            } else if (const QString kind = listKind(*line.attributes); !kind.isEmpty()) {
                _writeListItem(line, kind, indentOf(*line.attributes));
            } else {
                _closeLists(0);
                _writeBlock(line);
            }
        }
        _closeLists(0);
        return _html;
    }

private:
    struct OpenList
    {
        QString tag;
        bool itemOpen = false;
    };

    void _writeBlock(const Line& line)
    {
        if (isDividerLine(line)) {
            _html += QStringLiteral("<hr>");
            return;
        }
        QString tag = QStringLiteral("p");
        if (const int level = headerLevel(*line.attributes)) {
            tag = QStringLiteral("h%1").arg(level);
        } else if (isSet(*line.attributes, "blockquote")) {
            tag = QStringLiteral("blockquote");
        }
        _html += u'<' + tag + u'>';
        _writeContent(line, false);
        _html += QStringLiteral("</") + tag + u'>';
    }

    void _writeListItem(const Line& line, const QString& kind, int indent)
    {
        const QString tag = kind == u"ordered" ? QStringLiteral("ol") : QStringLiteral("ul");
        const std::size_t depth = std::size_t(indent) + 1;
        _closeLists(depth);
        if (_lists.size() == depth && _lists.back().tag != tag) {
            _closeLists(depth - 1);
        }
        // A deeper list opens inside the item before it; missing levels stay itemless.
        while (_lists.size() < depth) {
            _html += u'<' + tag + u'>';
            _lists.push_back({tag});
        }
        if (_lists.back().itemOpen) {
            _html += QStringLiteral("</li>");
        }
        _html += QStringLiteral("<li data-list=\"") + kind + QStringLiteral("\">");
        _lists.back().itemOpen = true;
        _writeContent(line, false);
    }

    void _closeLists(std::size_t keep)
    {
        while (_lists.size() > keep) {
            if (_lists.back().itemOpen) {
                _html += QStringLiteral("</li>");
            }
            _html += QStringLiteral("</") + _lists.back().tag + u'>';
            _lists.pop_back();
        }
    }

    void _writeContent(const Line& line, bool preformatted)
    {
        QString flat;
        for (const Segment& segment : line.content) {
            if (segment.operation->isText()) {
                flat += segment.text;
            } else {
                flat += QChar(0xfffc);
            }
        }
        if (flat.isEmpty() && !preformatted) {
            // An empty line still takes a line of its own when read back.
            _html += QStringLiteral("<br>");
            return;
        }
        qsizetype offset = 0;
        for (const Segment& segment : line.content) {
            if (segment.operation->isText()) {
                _writeText(segment, flat, offset, preformatted);
                offset += segment.text.size();
            } else {
                _writeEmbed(*segment.operation);
                ++offset;
            }
        }
    }

    void _writeText(const Segment& segment, const QString& flat, qsizetype offset,
                    bool preformatted)
    {
        const Json& attributes = segment.operation->attributes();
        // At most a link, four formats and code, closed in the reverse order.
        std::array<QLatin1String, 6> closing;
        std::size_t open = 0;
        if (const auto link = safeLink(textAttribute(attributes, "link"))) {
            _html += QStringLiteral("<a href=\"") + link->toHtmlEscaped() + QStringLiteral("\">");
            closing[open++] = QLatin1String("</a>");
        }
        static const std::pair<QLatin1String, std::pair<QLatin1String, QLatin1String>> formats[] = {
            {QLatin1String("bold"), {QLatin1String("<strong>"), QLatin1String("</strong>")}},
            {QLatin1String("italic"), {QLatin1String("<em>"), QLatin1String("</em>")}},
            {QLatin1String("underline"), {QLatin1String("<u>"), QLatin1String("</u>")}},
            {QLatin1String("strike"), {QLatin1String("<s>"), QLatin1String("</s>")}}};
        for (const auto& [attribute, tags] : formats) {
            if (isSet(attributes, attribute.data())) {
                _html += tags.first;
                closing[open++] = tags.second;
            }
        }
        if (!preformatted && isSet(attributes, "code")) {
            _html += QLatin1String("<code>");
            closing[open++] = QLatin1String("</code>");
        }
        const QStringView text = segment.text;
        qsizetype plainFrom = 0;
        for (qsizetype i = 0; i < text.size(); ++i) {
            const QLatin1String replacement = _replacement(flat, offset + i, preformatted);
            if (!replacement.isNull()) {
                _html.append(text.sliced(plainFrom, i - plainFrom));
                _html += replacement;
                plainFrom = i + 1;
            }
        }
        _html.append(text.sliced(plainFrom));
        while (open > 0) {
            _html += closing[--open];
        }
    }

    // Markup characters are escaped. A space between two other characters
    // stays a space; any other space (at either end of the line, or next to
    // another) would collapse, so it is written as a no-break space. A null
    // text leaves the character as it is.
    static QLatin1String _replacement(const QString& flat, qsizetype at, bool preformatted)
    {
        switch (flat[at].unicode()) {
        case u'&':
            return QLatin1String("&amp;");
        case u'<':
            return QLatin1String("&lt;");
        case u'>':
            return QLatin1String("&gt;");
        case u' ':
            if (!preformatted && (at == 0 || at + 1 == flat.size() || flat[at - 1] == u' ' ||
                                  flat[at + 1] == u' ')) {
                return QLatin1String("&nbsp;");
            }
            return {};
        default:
            return {};
        }
    }

    void _writeEmbed(const DeltaOperation& operation)
    {
        const Json& value = operation.embedValue();
        const auto image = value.find("image");
        if (image == value.end() || !image->is_string()) {
            return;
        }
        if (const auto source =
                safeImageSource(QString::fromStdString(image->get<std::string>()))) {
            _html +=
                QStringLiteral("<img src=\"") + source->toHtmlEscaped() + QStringLiteral("\">");
        }
    }

    QString _html;
    std::vector<OpenList> _lists;
};

} // namespace

QString deltaToHtml(const DeltaDocument& document)
{
    return HtmlWriter().write(document);
}

} // namespace ketravo
