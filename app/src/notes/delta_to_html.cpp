/*
 * Turns a document into HTML in two passes. splitLines() cuts the operations at line feeds into
 * segments grouped by line and gives each line the attributes of the operation that holds its
 * feed, since those decide the block type. HtmlWriter then walks the lines, looking at neighbours
 * to join code lines and keeping a stack of open lists for nesting, and writes each line's
 * segments as formatted text or images. Segments and lines point into the document, so it must
 * stay unchanged until writing is done.
 */
#include "delta_to_html.h"

#include "notes/safe_link.h"

#include <algorithm>
#include <array>
#include <span>
#include <vector>

namespace ketravo {

namespace {

using Json = nlohmann::ordered_json;

// A piece of one operation that lies on one line; an embedded item has no text.
struct Segment
{
    // Both members point into the document. The text of a text segment is never empty, which
    // firstCharacter() and lastCharacter() rely on.
    const DeltaOperation* operation;
    QStringView text;
};

struct Line
{
    std::size_t first = 0; // the line's segments in Lines::segments
    std::size_t count = 0;
    // Those of the operation that holds the line feed; null until splitLines() reaches the feed,
    // never null in its result.
    const Json* attributes = nullptr;
};

// Every line's segments in one list, so that a long document costs no allocation per line.
struct Lines
{
    std::vector<Segment> segments;
    std::vector<Line> lines;

    std::span<const Segment> content(const Line& line) const
    {
        return std::span(segments).subspan(line.first, line.count);
    }
};

const Json& noAttributes()
{
    static const Json none = Json::object();
    return none;
}

// Keeps one line open at the back, which takes the segments until the next line feed. For "a\n\nb"
// the lines come out as first 0 count 1, first 1 count 0 and first 1 count 1.
Lines splitLines(const DeltaDocument& document)
{
    Lines split;
    split.lines.emplace_back();
    const auto add = [&split](const DeltaOperation& operation, QStringView text) {
        split.segments.push_back({&operation, text});
        ++split.lines.back().count;
    };
    for (const DeltaOperation& operation : document.operations()) {
        if (!operation.isText()) {
            add(operation, {});
            continue;
        }
        const QStringView text = operation.text();
        qsizetype start = 0;
        for (qsizetype feed = text.indexOf(u'\n'); feed >= 0; feed = text.indexOf(u'\n', start)) {
            if (feed > start) {
                add(operation, text.sliced(start, feed - start));
            }
            // When one operation holds several feeds, each of the lines they end gets the same
            // attributes.
            split.lines.back().attributes = &operation.attributes();
            split.lines.push_back({split.segments.size(), 0, nullptr});
            start = feed + 1;
        }
        if (start < text.size()) {
            add(operation, text.sliced(start));
        }
    }
    // The line opened after a final feed is dropped: "a\n" is one line and "\n" one empty line,
    // while an empty document has none.
    if (split.lines.back().count == 0) {
        split.lines.pop_back();
    }
    for (Line& line : split.lines) {
        // Only a last line without a feed gets here without attributes.
        if (!line.attributes) {
            line.attributes = &noAttributes();
        }
    }
    return split;
}

// A missing, null or false value counts as unset; any other counts as set, for instance a text
// under code-block.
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

// Answers 0 for no header, which _writeBlock() uses as the index of the plain paragraph; level 7,
// or a 2 stored as text, gives 0 as well.
int headerLevel(const Json& attributes)
{
    const auto found = attributes.find("header");
    if (found == attributes.end() || !found->is_number_integer()) {
        return 0;
    }
    const auto level = found->get<std::int64_t>();
    return level >= 1 && level <= 6 ? int(level) : 0;
}

struct ListKind
{
    QLatin1String name; // null when the line is no list item
    bool ordered = false;
};

// The returned name points at the literal in the loop, not at the JSON text, so it stays valid. An
// unknown kind gives a null name, and the line is then written as an ordinary block.
ListKind listKind(const Json& attributes)
{
    const auto found = attributes.find("list");
    if (found == attributes.end() || !found->is_string()) {
        return {};
    }
    const std::string& kind = found->get_ref<const std::string&>();
    for (const char* known : {"ordered", "bullet", "checked", "unchecked"}) {
        if (kind == known) {
            return {QLatin1String(known), kind == "ordered"};
        }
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
    // Clamped as 64 bits before the cast, so a huge number cannot wrap: -1 gives 0 and 12 gives 8.
    return int(std::clamp<std::int64_t>(found->get<std::int64_t>(), 0, maxIndent));
}

bool isDivider(const Segment& segment)
{
    const DeltaOperation& operation = *segment.operation;
    return !operation.isText() && operation.embedValue().is_object() &&
           operation.embedValue().contains("divider");
}

bool isDividerLine(std::span<const Segment> content, const Line& line)
{
    // A divider beside other content, or on a line with attributes, is not written as a rule but
    // handled as an embedded item.
    return content.size() == 1 && isDivider(content.front()) && line.attributes->empty();
}

// A character beside a text on its line, or the line's end (no character at all).
constexpr char32_t lineEnd = 0x110000;

// The character a segment stands for at each end: its text's, or the object
// replacement character for an embedded item.
char32_t firstCharacter(const Segment& segment)
{
    return segment.operation->isText() ? segment.text.front().unicode() : 0xfffc;
}

char32_t lastCharacter(const Segment& segment)
{
    return segment.operation->isText() ? segment.text.back().unicode() : 0xfffc;
}

// Appends to one string and carries the open lists from line to line, so a writer serves a single
// document. The last item of a list stays open until the next item of that level or _closeLists()
// ends it, which lets a deeper list land inside it.
class HtmlWriter
{
public:
    QString write(const DeltaDocument& document)
    {
        const Lines split = splitLines(document);
        const std::vector<Line>& lines = split.lines;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const Line& line = lines[i];
            const std::span<const Segment> content = split.content(line);
            if (isSet(*line.attributes, "code-block")) {
                _closeLists(0);
                // The neighbours decide where the block starts and ends: in a run of three code
                // lines the first opens it, the third closes it and the second does neither.
                const bool opens = i == 0 || !isSet(*lines[i - 1].attributes, "code-block");
                const bool closes =
                    i + 1 == lines.size() || !isSet(*lines[i + 1].attributes, "code-block");
                // The parser drops a line feed right after <pre>, so one is
                // written there for an empty first line to survive.
                if (opens) {
                    _html += QLatin1String("<pre>\n");
                }
                _writeContent(content, true);
                _html += u'\n';
                if (closes) {
                    _html += QLatin1String("</pre>");
                }
            } else if (const ListKind kind = listKind(*line.attributes); !kind.name.isNull()) {
                _writeListItem(content, kind, indentOf(*line.attributes));
            } else {
                // A line that is neither a list item nor code ends the lists too, so a later item
                // starts a new one.
                _closeLists(0);
                _writeBlock(content, line);
            }
        }
        _closeLists(0);
        return _html;
    }

private:
    struct OpenList
    {
        QLatin1String tag;
        bool itemOpen = false;
    };

    void _writeBlock(std::span<const Segment> content, const Line& line)
    {
        if (isDividerLine(content, line)) {
            _html += QLatin1String("<hr>");
            return;
        }
        static const std::array<QLatin1String, 7> tags{
            QLatin1String("p"),  QLatin1String("h1"), QLatin1String("h2"), QLatin1String("h3"),
            QLatin1String("h4"), QLatin1String("h5"), QLatin1String("h6")};
        QLatin1String tag = tags[std::size_t(headerLevel(*line.attributes))];
        // A header wins over a blockquote on the same line.
        if (tag == QLatin1String("p") && isSet(*line.attributes, "blockquote")) {
            tag = QLatin1String("blockquote");
        }
        _html += u'<';
        _html += tag;
        _html += u'>';
        _writeContent(content, false);
        _html += QLatin1String("</");
        _html += tag;
        _html += u'>';
    }

    // With bullets A at indent 0, B at indent 1 and C at indent 0, A opens a list, B opens a
    // second one inside A's unclosed item, and C closes B's item and list, then A's item, before
    // starting its own.
    void _writeListItem(std::span<const Segment> content, const ListKind& kind, int indent)
    {
        const QLatin1String tag = kind.ordered ? QLatin1String("ol") : QLatin1String("ul");
        const std::size_t depth = std::size_t(indent) + 1;
        _closeLists(depth);
        // Bullet and checked items share the unordered tag and thus one list; a change between
        // ordered and unordered at the same depth closes that list and opens a new one.
        if (_lists.size() == depth && _lists.back().tag != tag) {
            _closeLists(depth - 1);
        }
        // A deeper list opens inside the item before it; missing levels stay itemless.
        while (_lists.size() < depth) {
            _html += u'<';
            _html += tag;
            _html += u'>';
            _lists.push_back({tag});
        }
        // Still false for a list just opened, or for one opened only as a missing level.
        if (_lists.back().itemOpen) {
            _html += QLatin1String("</li>");
        }
        _html += QLatin1String("<li data-list=\"");
        _html += kind.name;
        _html += QLatin1String("\">");
        _lists.back().itemOpen = true;
        _writeContent(content, false);
    }

    // Closes from the innermost level outwards until keep levels remain, ending each open item
    // before its list; 0 closes them all.
    void _closeLists(std::size_t keep)
    {
        while (_lists.size() > keep) {
            if (_lists.back().itemOpen) {
                _html += QLatin1String("</li>");
            }
            _html += QLatin1String("</");
            _html += _lists.back().tag;
            _html += u'>';
            _lists.pop_back();
        }
    }

    void _writeContent(std::span<const Segment> content, bool preformatted)
    {
        // An empty code line writes nothing here, as write() ends it with a line feed.
        if (content.empty() && !preformatted) {
            // An empty line still takes a line of its own when read back.
            _html += QLatin1String("<br>");
            return;
        }
        for (std::size_t i = 0; i < content.size(); ++i) {
            const Segment& segment = content[i];
            if (segment.operation->isText()) {
                // The neighbours come from the adjacent segments, so a space at the edge of a run
                // is judged by the character across it: in a bold "a " followed by a plain "b" the
                // space lies between two letters and stays a space.
                const char32_t before = i == 0 ? lineEnd : lastCharacter(content[i - 1]);
                const char32_t after =
                    i + 1 == content.size() ? lineEnd : firstCharacter(content[i + 1]);
                _writeText(segment, before, after, preformatted);
            } else {
                _writeEmbed(*segment.operation);
            }
        }
    }

    // Copies unchanged stretches in one go: for "a&b" it appends "a", then the escape for the
    // middle character, then "b" after the loop.
    void _writeText(const Segment& segment, char32_t before, char32_t after, bool preformatted)
    {
        const Json& attributes = segment.operation->attributes();
        // At most a link, four formats and code, closed in the reverse order.
        std::array<QLatin1String, 6> closing;
        // Most runs carry no attribute at all.
        std::size_t open = attributes.empty() ? 0 : _openFormats(attributes, preformatted, closing);
        const QStringView text = segment.text;
        const qsizetype last = text.size() - 1;
        qsizetype plainFrom = 0;
        for (qsizetype i = 0; i <= last; ++i) {
            // Taken from the source text, not from what was written, so in "a  b" each space sees
            // the other and both become no-break spaces.
            const char32_t previous = i == 0 ? before : text[i - 1].unicode();
            const char32_t next = i == last ? after : text[i + 1].unicode();
            const QLatin1String replacement = _replacement(text[i], previous, next, preformatted);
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

    // Writes the run's link and formats, and answers how many tags it opened.
    std::size_t _openFormats(const Json& attributes, bool preformatted,
                             std::array<QLatin1String, 6>& closing)
    {
        std::size_t open = 0;
        // The link is opened first and so encloses the formats; an address that safeLink() refuses
        // leaves the text without a link.
        if (const auto link = safeLink(textAttribute(attributes, "link"))) {
            _html += QLatin1String("<a href=\"");
            _html += link->toHtmlEscaped();
            _html += QLatin1String("\">");
            closing[open++] = QLatin1String("</a>");
        }
        // Walked in this order whatever the order in the JSON, so the same formats nest alike in
        // every run.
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
        // Code is the innermost tag, and it is skipped in a code block, where the surrounding
        // block already marks the text.
        if (!preformatted && isSet(attributes, "code")) {
            _html += QLatin1String("<code>");
            closing[open++] = QLatin1String("</code>");
        }
        return open;
    }

    // Markup characters are escaped. A space between two other characters
    // stays a space; any other space (at either end of the line, or next to
    // another) would collapse, so it is written as a no-break space. A null
    // text leaves the character as it is.
    static QLatin1String _replacement(QChar c, char32_t previous, char32_t next, bool preformatted)
    {
        switch (c.unicode()) {
        case u'&':
            return QLatin1String("&amp;");
        case u'<':
            return QLatin1String("&lt;");
        case u'>':
            return QLatin1String("&gt;");
        case u' ':
            if (!preformatted &&
                (previous == lineEnd || next == lineEnd || previous == u' ' || next == u' ')) {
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
        // Only a text under "image" is written; a divider or another item that reaches this point
        // adds nothing.
        if (image == value.end() || !image->is_string()) {
            return;
        }
        // A refused address drops the whole image rather than leaving one without a source.
        if (const auto source =
                safeImageSource(QString::fromStdString(image->get<std::string>()))) {
            _html += QLatin1String("<img src=\"");
            _html += source->toHtmlEscaped();
            _html += QLatin1String("\">");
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
