/*
 * Turns parsed HTML into a Delta document, a flat sequence of text and embeds in which the format
 * of a whole line sits on the line feed that ends it. The tree walk drives a builder that keeps
 * stacks of inline formats, blocks and lists, and gathers the pieces of the current line before
 * writing them. Blocks, line breaks and rules end that line; only then is trailing space trimmed
 * and the pieces moved into the document. A builder serves one walk, after which finish hands the
 * document over.
 */
#include "html_to_delta.h"

#include "notes/html_tree.h"
#include "notes/safe_link.h"

#include <QStringList>
#include <vector>

namespace ketravo {

namespace {

using Json = nlohmann::ordered_json;

// A no-break space is not among them, so it is never collapsed with its neighbours.
bool isHtmlSpace(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f';
}

// Covers the tags whose format follows from the tag alone; code and links depend on their
// surroundings or an attribute and are handled in _openInline.
std::optional<QString> inlineFormat(GumboTag tag)
{
    switch (tag) {
    case GUMBO_TAG_B:
    case GUMBO_TAG_STRONG:
        return QStringLiteral("bold");
    case GUMBO_TAG_I:
    case GUMBO_TAG_EM:
        return QStringLiteral("italic");
    case GUMBO_TAG_U:
    case GUMBO_TAG_INS:
        return QStringLiteral("underline");
    case GUMBO_TAG_S:
    case GUMBO_TAG_STRIKE:
    case GUMBO_TAG_DEL:
        return QStringLiteral("strike");
    default:
        return std::nullopt;
    }
}

class DeltaBuilder final : public HtmlVisitor
{
public:
    // Text left over outside a block becomes a last line without attributes. The document is moved
    // out, so this is to be called once.
    DeltaDocument finish()
    {
        if (!_line.empty()) {
            _endLine(noDeltaAttributes());
        }
        if (!_document.endsWithLineFeed()) {
            _document.insert(QStringLiteral("\n"));
        }
        return std::move(_document);
    }

    // Pushes a record for each element, br, img and hr included, and leaveElement pops one each
    // time. The two must come in pairs, also when this returns false, or the records shift to the
    // wrong elements.
    bool enterElement(const GumboElement& element) override
    {
        Entered entered;
        const GumboTag tag = element.tag;
        if (tag == GUMBO_TAG_BR) {
            _endLine(_lineAttributes());
        } else if (tag == GUMBO_TAG_IMG) {
            if (const auto source = safeImageSource(htmlAttribute(element, "src"))) {
                _line.push_back(
                    DeltaOperation::embed(Json{{"image", source->toStdString()}}, _inline.back()));
                // A space right after an image is kept, as it would be after a letter.
                _atSpace = false;
            }
        } else if (tag == GUMBO_TAG_HR) {
            _breakLine();
            _document.insertEmbed(Json{{"divider", true}});
            // The divider's line carries no attributes, even inside a quote or a list item.
            _endLine(noDeltaAttributes());
        } else if (isLineBlock(tag) || isContainerBlock(tag)) {
            _breakLine();
            _openBlock(element, entered);
        } else {
            _openInline(element, entered);
        }
        _entered.push_back(entered);
        return tag != GUMBO_TAG_BR && tag != GUMBO_TAG_IMG && tag != GUMBO_TAG_HR;
    }

    void leaveElement(const GumboElement& element) override
    {
        const Entered entered = _entered.back();
        _entered.pop_back();
        if (entered.inlinePushed) {
            _inline.pop_back();
        }
        if (entered.listPushed) {
            _lists.pop_back();
        }
        if (!entered.blockPushed) {
            return;
        }
        const Block& block = _blocks.back();
        // A line block that ended no line of its own still yields an empty one. A block holding
        // just a br opens at 0 lines and closes at 1, so it gives one blank line, not two.
        if (!_line.empty() || (block.linesAtOpen == _lines && isLineBlock(element.tag))) {
            _endLine(block.lineAttributes);
        }
        // Must follow _endLine, which leaves the trailing spaces of the last code line alone only
        // while the depth is above zero.
        if (element.tag == GUMBO_TAG_PRE) {
            --_preDepth;
        }
        _blocks.pop_back();
    }

    void text(QStringView text) override
    {
        if (_preDepth > 0) {
            // Each line feed ends a line here: of "a", a line feed and "b", the "a" is written out
            // and the "b" waits in _line for what follows.
            qsizetype start = 0;
            for (qsizetype feed = text.indexOf(u'\n'); feed >= 0;
                 feed = text.indexOf(u'\n', start)) {
                _append(text.sliced(start, feed - start));
                _endLine(_lineAttributes());
                start = feed + 1;
            }
            _append(text.sliced(start));
            return;
        }
        // Written in place: the run is never longer than the text.
        _run.resize(text.size());
        QChar* out = _run.data();
        for (QChar c : text) {
            if (isHtmlSpace(c)) {
                // The flag carries over between texts, so "a " and then " b" in another element
                // give one space. It is set at the start of a line, which drops leading white
                // space.
                if (!_atSpace) {
                    *out++ = u' ';
                    _atSpace = true;
                }
                continue;
            }
            // A no-break space survives the trim at the line's end; it becomes a
            // plain space only when the line is written out.
            *out++ = c;
            _atSpace = false;
        }
        // Only the part up to out was written in this call; the rest of _run is not to be read.
        _append(QStringView(_run.constData(), out));
    }

private:
    struct Entered
    {
        bool inlinePushed = false;
        bool blockPushed = false;
        bool listPushed = false;
    };

    struct Block
    {
        SharedDeltaAttributes lineAttributes;
        int linesAtOpen = 0;
    };

    const SharedDeltaAttributes& _lineAttributes() const
    {
        return _blocks.empty() ? noDeltaAttributes() : _blocks.back().lineAttributes;
    }

    void _openBlock(const GumboElement& element, Entered& entered)
    {
        const GumboTag tag = element.tag;
        // Most blocks keep the enclosing line attributes: only these get a set of their own.
        std::optional<Json> attributes;
        // Copies the enclosing attributes at the first change, so a quote inside a list item keeps
        // the list's attributes and adds its own.
        const auto changed = [&]() -> Json& {
            return attributes ? *attributes : attributes.emplace(*_lineAttributes());
        };
        if (const int level = htmlHeaderLevel(tag)) {
            changed()["header"] = level;
        } else if (tag == GUMBO_TAG_BLOCKQUOTE) {
            changed()["blockquote"] = true;
        } else if (tag == GUMBO_TAG_PRE) {
            changed()["code-block"] = true;
            ++_preDepth;
        } else if (tag == GUMBO_TAG_UL || tag == GUMBO_TAG_OL) {
            _lists.push_back(tag == GUMBO_TAG_OL ? QStringLiteral("ordered")
                                                 : QStringLiteral("bullet"));
            entered.listPushed = true;
        } else if (tag == GUMBO_TAG_LI) {
            Json& item = changed();
            item["list"] = _listKind(element).toStdString();
            // The indent comes from the number of open lists: an item in the third gets 2, one in
            // the first gets none, and an indent inherited from an enclosing block is removed.
            if (_lists.size() > 1) {
                item["indent"] = int(_lists.size()) - 1;
            } else {
                item.erase("indent");
            }
        }
        _blocks.push_back(
            {attributes ? shareDeltaAttributes(std::move(*attributes)) : _lineAttributes(),
             _lines});
        entered.blockPushed = true;
    }

    // The editor marks a list item's kind itself; older markup takes the list's.
    QString _listKind(const GumboElement& item) const
    {
        const QString marked = htmlAttribute(item, "data-list");
        static const QStringList kinds{QStringLiteral("ordered"), QStringLiteral("bullet"),
                                       QStringLiteral("checked"), QStringLiteral("unchecked")};
        if (kinds.contains(marked)) {
            return marked;
        }
        return _lists.empty() ? QStringLiteral("bullet") : _lists.back();
    }

    void _openInline(const GumboElement& element, Entered& entered)
    {
        std::string key;
        Json value = true;
        if (const auto format = inlineFormat(element.tag)) {
            // Inside pre the line already carries code-block, so the text gets no code format on
            // top.
            key = format->toStdString();
        } else if (element.tag == GUMBO_TAG_CODE && _preDepth == 0) {
            key = "code";
        } else if (element.tag == GUMBO_TAG_A) {
            // When safeLink returns nothing the key stays empty, and the text goes in without a
            // link.
            if (const auto link = safeLink(htmlAttribute(element, "href"))) {
                key = "link";
                value = link->toStdString();
            }
        }
        // Most inline elements carry no format: their text keeps the enclosing one.
        if (key.empty()) {
            return;
        }
        // Works on a copy because pieces already in the line may share the enclosing set. A key
        // set twice, as by a link within a link, takes the inner value.
        Json attributes = *_inline.back();
        attributes[key] = std::move(value);
        _inline.push_back(shareDeltaAttributes(std::move(attributes)));
        entered.inlinePushed = true;
    }

    void _append(QStringView text)
    {
        if (text.isEmpty()) {
            return;
        }
        const SharedDeltaAttributes& attributes = _inline.back();
        // Equal contents count as well as the same shared set: two b elements side by side have a
        // set each, yet their texts join into one operation.
        if (!_line.empty() && _line.back().isText() &&
            (_line.back().sharedAttributes() == attributes ||
             _line.back().attributes() == *attributes)) {
            _line.back().appendText(text);
        } else {
            _line.push_back(DeltaOperation::text(text.toString(), attributes));
        }
    }

    // Text before a nested block forms a line of its own.
    void _breakLine()
    {
        if (!_line.empty()) {
            _endLine(_lineAttributes());
        }
    }

    void _endLine(const SharedDeltaAttributes& attributes)
    {
        // Spaces at the end of a code line are content and stay.
        if (_preDepth == 0) {
            _trimLineEnd();
        }
        for (DeltaOperation& operation : _line) {
            if (operation.isText() && operation.text().contains(QChar(0xa0))) {
                QString text = operation.text();
                text.replace(QChar(0xa0), u' ');
                operation = DeltaOperation::text(std::move(text), operation.sharedAttributes());
            }
            _document.append(std::move(operation));
        }
        _line.clear();
        _document.insert(QStringLiteral("\n"), attributes);
        _atSpace = true;
        ++_lines;
    }

    void _trimLineEnd()
    {
        // Works back over several pieces: for "a" followed by a bold space, the bold piece is
        // removed whole and the loop then stops at "a". An embed stops it too.
        while (!_line.empty() && _line.back().isText()) {
            const QString& text = _line.back().text();
            qsizetype kept = text.size();
            while (kept > 0 && text[kept - 1] == u' ') {
                --kept;
            }
            if (kept == text.size()) {
                return;
            }
            if (kept > 0) {
                _line.back() =
                    DeltaOperation::text(text.first(kept), _line.back().sharedAttributes());
                return;
            }
            _line.pop_back();
        }
    }

    DeltaDocument _document;
    std::vector<DeltaOperation> _line;
    // Never empty: the set without attributes at the bottom is not popped, so back() can be used
    // freely.
    std::vector<SharedDeltaAttributes> _inline {noDeltaAttributes()};
    std::vector<Block> _blocks;
    std::vector<QString> _lists;
    std::vector<Entered> _entered;
    // The text being collapsed, kept from one text to the next.
    QString _run;
    int _preDepth = 0;
    // Lines ended so far, to be compared with a block's linesAtOpen.
    int _lines = 0;
    bool _atSpace = true;
};

} // namespace

// Returns nothing when the tree is not valid, which callers must tell apart from a document
// without text.
std::optional<DeltaDocument> htmlToDelta(const QString& html)
{
    const HtmlTree tree(html);
    if (!tree.isValid()) {
        return std::nullopt;
    }
    DeltaBuilder builder;
    tree.walk(builder);
    return builder.finish();
}

} // namespace ketravo
