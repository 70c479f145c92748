/*
 * Scans the raw bytes of an HTML body and keeps a model of the elements and inline formats a Gumbo
 * parse would hold open, so that a start tag can be cut before it takes that parse too deep. The
 * run loop finds each "<", skips what is not a tag and hands tags to the start and end handlers,
 * which search the stack for what survives and then pop or push. The stack and its counters change
 * together in the push and erase helpers. Output is pieced together from the stretches between
 * cuts, so a body without a cut comes back as it is.
 */
#include "html_nesting_limit.h"

#include <algorithm>
#include <array>
#include <gumbo.h>
#include <iterator>
#include <string>
#include <vector>

namespace ketravo {

namespace {

// The result does not depend on the locale. A "<" opens a tag only when such a letter follows, so
// "a < 5" stays text.
bool isAsciiAlpha(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isHtmlSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// Changes A to Z and returns other bytes as they are, so UTF-8 sequences inside a tag name survive
// the lowering.
char asciiLower(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// Counts on Gumbo numbering h1 to h6 one after another in its enum.
bool isHeading(GumboTag tag)
{
    return tag >= GUMBO_TAG_H1 && tag <= GUMBO_TAG_H6;
}

// Elements that can hold no content: their start tag adds no depth, though it may still end an
// open paragraph, as hr does.
bool isVoid(GumboTag tag)
{
    switch (tag) {
    case GUMBO_TAG_AREA:
    case GUMBO_TAG_BASE:
    case GUMBO_TAG_BASEFONT:
    case GUMBO_TAG_BGSOUND:
    case GUMBO_TAG_BR:
    case GUMBO_TAG_COL:
    case GUMBO_TAG_EMBED:
    case GUMBO_TAG_FRAME:
    case GUMBO_TAG_HR:
    case GUMBO_TAG_IMAGE:
    case GUMBO_TAG_IMG:
    case GUMBO_TAG_INPUT:
    case GUMBO_TAG_ISINDEX:
    case GUMBO_TAG_KEYGEN:
    case GUMBO_TAG_LINK:
    case GUMBO_TAG_MENUITEM:
    case GUMBO_TAG_META:
    case GUMBO_TAG_PARAM:
    case GUMBO_TAG_SOURCE:
    case GUMBO_TAG_TRACK:
    case GUMBO_TAG_WBR:
        return true;
    default:
        return false;
    }
}

// Elements whose content is text up to their own end tag.
bool isRawText(GumboTag tag)
{
    switch (tag) {
    case GUMBO_TAG_SCRIPT:
    case GUMBO_TAG_STYLE:
    case GUMBO_TAG_TEXTAREA:
    case GUMBO_TAG_TITLE:
    case GUMBO_TAG_XMP:
    case GUMBO_TAG_IFRAME:
    case GUMBO_TAG_NOEMBED:
    case GUMBO_TAG_NOFRAMES:
        return true;
    default:
        return false;
    }
}

// Tags the parser does not open again inside a body.
bool isDocumentFrame(GumboTag tag)
{
    return tag == GUMBO_TAG_HTML || tag == GUMBO_TAG_HEAD || tag == GUMBO_TAG_BODY ||
           tag == GUMBO_TAG_FRAMESET;
}

// These are held to both limits: as elements on the stack against maxHtmlNesting, and as entries
// of _formats against maxOpenHtmlFormats.
bool isFormatting(GumboTag tag)
{
    switch (tag) {
    case GUMBO_TAG_A:
    case GUMBO_TAG_B:
    case GUMBO_TAG_BIG:
    case GUMBO_TAG_CODE:
    case GUMBO_TAG_EM:
    case GUMBO_TAG_FONT:
    case GUMBO_TAG_I:
    case GUMBO_TAG_NOBR:
    case GUMBO_TAG_S:
    case GUMBO_TAG_SMALL:
    case GUMBO_TAG_STRIKE:
    case GUMBO_TAG_STRONG:
    case GUMBO_TAG_TT:
    case GUMBO_TAG_U:
        return true;
    default:
        return false;
    }
}

// Elements that hide what lies outside them from a search up the stack. With p, table and td open,
// an end tag for p inside the cell meets the td first and leaves the outer paragraph open.
bool isScopeBoundary(GumboTag tag)
{
    switch (tag) {
    case GUMBO_TAG_APPLET:
    case GUMBO_TAG_CAPTION:
    case GUMBO_TAG_HTML:
    case GUMBO_TAG_TABLE:
    case GUMBO_TAG_TD:
    case GUMBO_TAG_TH:
    case GUMBO_TAG_MARQUEE:
    case GUMBO_TAG_OBJECT:
    case GUMBO_TAG_TEMPLATE:
    case GUMBO_TAG_MI:
    case GUMBO_TAG_MO:
    case GUMBO_TAG_MN:
    case GUMBO_TAG_MS:
    case GUMBO_TAG_MTEXT:
    case GUMBO_TAG_ANNOTATION_XML:
    case GUMBO_TAG_FOREIGNOBJECT:
    case GUMBO_TAG_DESC:
        return true;
    default:
        return false;
    }
}

// Elements that stop an ordinary end tag, or the search for a list item to close, from reaching
// past them. Formatting elements, unknown ones and plain inline ones such as span are absent, so
// both searches look through them.
bool isSpecial(GumboTag tag)
{
    switch (tag) {
    case GUMBO_TAG_ADDRESS:
    case GUMBO_TAG_ARTICLE:
    case GUMBO_TAG_ASIDE:
    case GUMBO_TAG_BLOCKQUOTE:
    case GUMBO_TAG_BUTTON:
    case GUMBO_TAG_CENTER:
    case GUMBO_TAG_COLGROUP:
    case GUMBO_TAG_DD:
    case GUMBO_TAG_DETAILS:
    case GUMBO_TAG_DIR:
    case GUMBO_TAG_DIV:
    case GUMBO_TAG_DL:
    case GUMBO_TAG_DT:
    case GUMBO_TAG_FIELDSET:
    case GUMBO_TAG_FIGCAPTION:
    case GUMBO_TAG_FIGURE:
    case GUMBO_TAG_FOOTER:
    case GUMBO_TAG_FORM:
    case GUMBO_TAG_HEADER:
    case GUMBO_TAG_HGROUP:
    case GUMBO_TAG_LI:
    case GUMBO_TAG_LISTING:
    case GUMBO_TAG_MAIN:
    case GUMBO_TAG_MENU:
    case GUMBO_TAG_NAV:
    case GUMBO_TAG_NOSCRIPT:
    case GUMBO_TAG_OL:
    case GUMBO_TAG_P:
    case GUMBO_TAG_PRE:
    case GUMBO_TAG_SECTION:
    case GUMBO_TAG_SELECT:
    case GUMBO_TAG_SUMMARY:
    case GUMBO_TAG_TBODY:
    case GUMBO_TAG_TFOOT:
    case GUMBO_TAG_THEAD:
    case GUMBO_TAG_TR:
    case GUMBO_TAG_UL:
        return true;
    default:
        return isHeading(tag) || isScopeBoundary(tag) || isVoid(tag) || isRawText(tag) ||
               isDocumentFrame(tag);
    }
}

// Start tags that first close an open paragraph.
bool closesParagraph(GumboTag tag)
{
    switch (tag) {
    case GUMBO_TAG_ADDRESS:
    case GUMBO_TAG_ARTICLE:
    case GUMBO_TAG_ASIDE:
    case GUMBO_TAG_BLOCKQUOTE:
    case GUMBO_TAG_CENTER:
    case GUMBO_TAG_DETAILS:
    case GUMBO_TAG_DIR:
    case GUMBO_TAG_DIV:
    case GUMBO_TAG_DL:
    case GUMBO_TAG_DD:
    case GUMBO_TAG_DT:
    case GUMBO_TAG_FIELDSET:
    case GUMBO_TAG_FIGCAPTION:
    case GUMBO_TAG_FIGURE:
    case GUMBO_TAG_FOOTER:
    case GUMBO_TAG_FORM:
    case GUMBO_TAG_HEADER:
    case GUMBO_TAG_HGROUP:
    case GUMBO_TAG_HR:
    case GUMBO_TAG_LI:
    case GUMBO_TAG_LISTING:
    case GUMBO_TAG_MAIN:
    case GUMBO_TAG_MENU:
    case GUMBO_TAG_NAV:
    case GUMBO_TAG_OL:
    case GUMBO_TAG_P:
    case GUMBO_TAG_PLAINTEXT:
    case GUMBO_TAG_PRE:
    case GUMBO_TAG_SECTION:
    case GUMBO_TAG_SUMMARY:
    case GUMBO_TAG_UL:
    case GUMBO_TAG_XMP:
        return true;
    default:
        return isHeading(tag);
    }
}

enum class Scope
{
    element, // the default scope
    button,
    listItem,
    table,
};

// Tells whether a search that has reached this open element must stop there. Cells and captions do
// not end the table scope: with table, tr and td open, a new tr has to reach the old tr through
// the cell.
bool endsScope(GumboTag tag, Scope scope)
{
    switch (scope) {
    case Scope::element:
        return isScopeBoundary(tag);
    case Scope::button:
        return isScopeBoundary(tag) || tag == GUMBO_TAG_BUTTON;
    case Scope::listItem:
        return isScopeBoundary(tag) || tag == GUMBO_TAG_OL || tag == GUMBO_TAG_UL;
    case Scope::table:
        return tag == GUMBO_TAG_HTML || tag == GUMBO_TAG_TABLE || tag == GUMBO_TAG_TEMPLATE;
    }
    return true;
}

// Unknown elements share a single GumboTag, so matching one with its end tag takes the name as
// well.
struct OpenElement
{
    GumboTag tag;
    std::string name; // only for tags the parser does not know
};

// One start or end tag as read. An end of -1 means the input ran out before the closing ">", and
// the scan stops there.
struct Tag
{
    GumboTag tag;
    std::string name;
    qsizetype end; // just past its ">"
    bool selfClosing;
    QByteArrayView attributes; // as written
};

// An inline format the parser keeps for re-opening, known by its tag and attributes.
struct OpenFormat
{
    GumboTag tag;
    QByteArrayView attributes;

    // Compares the attribute text byte for byte, so the same attributes in another order or with
    // other quotes make a different format.
    bool operator==(const OpenFormat&) const = default;
};

// Follows the open elements as the tree builder will hold them. Counts are
// sizes of the stack: "closing down to n" keeps its first n elements.
class NestingLimiter
{
public:
    // Keeps a reference, not a copy: the body must outlive the limiter, and the attribute views in
    // _formats point into it too.
    explicit NestingLimiter(const QByteArray& html)
        : _in(html)
    {}

    // Each turn moves _at past at least the "<" it found, so the loop ends. A tag cut off by the
    // end of the input stops it early, and the rest is passed on as it stands. Call it once, as it
    // may move _out away.
    QByteArray run()
    {
        const qsizetype size = _in.size();
        while (_at < size) {
            const qsizetype open = _in.indexOf('<', _at);
            if (open < 0 || open + 1 >= size) {
                break;
            }
            _at = open + 1;
            const char next = _in[_at];
            if (next == '!') {
                _skipDeclaration();
            } else if (next == '?') {
                _skipPast('>');
            } else if (next == '/') {
                if (_at + 1 < size && isAsciiAlpha(_in[_at + 1])) {
                    ++_at;
                    const Tag tag = _readTag();
                    if (tag.end < 0) {
                        break;
                    }
                    _at = tag.end;
                    _endTag(tag);
                } else {
                    // An end tag without a letter after the slash, such as "</ x>", opens and
                    // closes nothing and runs to the next ">".
                    _skipPast('>');
                }
            } else if (isAsciiAlpha(next)) {
                const Tag tag = _readTag();
                if (tag.end < 0) {
                    break;
                }
                // Set before the handler runs, because _startTag moves _at further on for raw text
                // and plaintext.
                _at = tag.end;
                _startTag(open, tag);
            }
        }
        // _copiedTo moves only when a tag is cut, and then to a position past zero, so zero means
        // that nothing was left out.
        if (_copiedTo == 0) {
            return _in;
        }
        _out.append(QByteArrayView(_in).sliced(_copiedTo));
        return std::move(_out);
    }

private:
    // The tag name from _at, its attributes and the closing ">".
    Tag _readTag()
    {
        const qsizetype size = _in.size();
        Tag tag{GUMBO_TAG_UNKNOWN, {}, -1, false, {}};
        qsizetype at = _at;
        while (at < size && !isHtmlSpace(_in[at]) && _in[at] != '/' && _in[at] != '>') {
            ++at;
        }
        const qsizetype attributesStart = at;
        tag.tag = _tagOf(QByteArrayView(_in).sliced(_at, at - _at), tag.name);
        while (at < size) {
            const char c = _in[at];
            if (c == '>') {
                tag.end = at + 1;
                tag.attributes = QByteArrayView(_in).sliced(attributesStart, at - attributesStart);
                return tag;
            }
            if (c == '/') {
                // Each slash sets the flag anew, so only one directly before the ">" counts; "<g /
                // >" is not self-closing.
                tag.selfClosing = at + 1 < size && _in[at + 1] == '>';
                ++at;
                continue;
            }
            if (isHtmlSpace(c)) {
                ++at;
                continue;
            }
            // An attribute: its name, then maybe "=" and a value.
            ++at;
            // The first character was taken whatever it is, so a name may begin with "=" and the
            // outer loop is sure to advance.
            while (at < size && !isHtmlSpace(_in[at]) && _in[at] != '/' && _in[at] != '>' &&
                   _in[at] != '=') {
                ++at;
            }
            while (at < size && isHtmlSpace(_in[at])) {
                ++at;
            }
            if (at >= size || _in[at] != '=') {
                continue;
            }
            ++at;
            while (at < size && isHtmlSpace(_in[at])) {
                ++at;
            }
            if (at < size && (_in[at] == '"' || _in[at] == '\'')) {
                // Inside quotes a ">" does not end the tag: for title="a>b" the search runs on to
                // the second quote. Without a closing quote the tag never ends and its end stays
                // -1.
                const qsizetype close = _in.indexOf(_in[at], at + 1);
                if (close < 0) {
                    return tag;
                }
                at = close + 1;
            } else {
                // A slash belongs to an unquoted value, so href=/x/ right before the ">" does not
                // make the tag self-closing.
                while (at < size && !isHtmlSpace(_in[at]) && _in[at] != '>') {
                    ++at;
                }
            }
        }
        return tag;
    }

    // The tag of a name as written; the name itself, in lower case, only for an unknown tag.
    static GumboTag _tagOf(QByteArrayView written, std::string& unknownName)
    {
        // Every known tag name is shorter: only a longer one needs a copy of its own.
        constexpr qsizetype shortName = 32;
        std::array<char, shortName> lower;
        if (written.size() <= shortName) {
            std::transform(written.begin(), written.end(), lower.begin(), asciiLower);
            const GumboTag tag = gumbo_tagn_enum(lower.data(), unsigned(written.size()));
            if (tag != GUMBO_TAG_UNKNOWN) {
                return tag;
            }
        }
        unknownName.resize(std::size_t(written.size()));
        std::transform(written.begin(), written.end(), unknownName.begin(), asciiLower);
        return gumbo_tagn_enum(unknownName.data(), unsigned(unknownName.size()));
    }

    void _skipPast(char c)
    {
        // Without a match the rest of the input belongs to what is being skipped, and the scan
        // ends.
        const qsizetype found = _in.indexOf(c, _at);
        _at = found < 0 ? _in.size() : found + 1;
    }

    // After "<!": a comment, a doctype, CDATA in foreign content, or a bogus comment.
    void _skipDeclaration()
    {
        // _at stands on the "!", so comment text starts three bytes on and CDATA text eight.
        const QByteArrayView rest = QByteArrayView(_in).sliced(_at);
        if (rest.startsWith("!--")) {
            _skipComment(_at + 3);
        } else if (_foreign > 0 && rest.startsWith("![CDATA[")) {
            const qsizetype end = _in.indexOf("]]>", _at + 8);
            _at = end < 0 ? _in.size() : end + 3;
        } else {
            _skipPast('>');
        }
    }

    // A comment ends at "-->" or "--!>"; "<!-->" and "<!--->" are empty ones.
    void _skipComment(qsizetype from)
    {
        const qsizetype size = _in.size();
        if (from < size && _in[from] == '>') {
            _at = from + 1;
            return;
        }
        if (from + 1 < size && _in[from] == '-' && _in[from + 1] == '>') {
            _at = from + 2;
            return;
        }
        // Steps on by one byte, not two, to find overlapping pairs: in "--->" the first pair is
        // followed by a dash and the second by the ">".
        for (qsizetype dashes = _in.indexOf("--", from); dashes >= 0;
             dashes = _in.indexOf("--", dashes + 1)) {
            if (dashes + 2 < size && _in[dashes + 2] == '>') {
                _at = dashes + 3;
                return;
            }
            if (dashes + 3 < size && _in[dashes + 2] == '!' && _in[dashes + 3] == '>') {
                _at = dashes + 4;
                return;
            }
        }
        _at = size;
    }

    // Moves past the text of a raw text element, up to its end tag.
    void _skipRawText(const Tag& tag)
    {
        // Leaves _at on the "<" of the end tag, which run then reads as usual; the element was
        // never pushed, so that end tag pops nothing. Without an end tag the rest of the input is
        // text.
        const QByteArray name = gumbo_normalized_tagname(tag.tag);
        const qsizetype size = _in.size();
        for (qsizetype close = _in.indexOf("</", _at); close >= 0;
             close = _in.indexOf("</", close + 2)) {
            const qsizetype after = close + 2 + name.size();
            if (after > size) {
                break;
            }
            bool same = true;
            for (qsizetype i = 0; i < name.size() && same; ++i) {
                same = asciiLower(_in[close + 2 + i]) == name[i];
            }
            // The name must end here: "</titles>" does not close a title.
            if (same && (after == size || isHtmlSpace(_in[after]) || _in[after] == '/' ||
                         _in[after] == '>')) {
                _at = close;
                return;
            }
        }
        _at = size;
    }

    // Updates the model for the start tag whose "<" is at start, or cuts it. The stack is popped
    // only after the limits are checked: a tag that is cut never reaches the parser, so it must
    // not close anything here either.
    void _startTag(qsizetype start, const Tag& tag)
    {
        // The parser reads no markup after plaintext, so the scan ends with this tag.
        if (tag.tag == GUMBO_TAG_PLAINTEXT) {
            _at = _in.size();
        }
        if (isDocumentFrame(tag.tag)) {
            return;
        }
        // In svg and math a trailing slash closes the element at once; in HTML content it is
        // ignored and the element opens.
        if (_foreign > 0 && tag.selfClosing) {
            return;
        }
        const std::size_t kept = _keptAfterImpliedEnds(tag.tag);
        if (isVoid(tag.tag) || (isRawText(tag.tag) && _foreign == 0)) {
            _popTo(kept);
            if (isRawText(tag.tag)) {
                _skipRawText(tag);
            }
            return;
        }
        const bool formatting = isFormatting(tag.tag);
        const OpenFormat format{tag.tag, tag.attributes.trimmed()};
        const auto replaced = formatting ? _replacedFormat(format) : _formats.end();
        // The test is on what stays, not on the present size: with 256 elements open and a p
        // innermost, a new p closes the old one, kept is 255 and the tag passes. A format that
        // replaces an older one passes even at 16, since their number does not grow.
        if (kept >= std::size_t(maxHtmlNesting) ||
            (formatting && replaced == _formats.end() &&
             _formats.size() >= std::size_t(maxOpenHtmlFormats))) {
            // Copies the input since the last cut and resumes after this tag. For a tag in bytes
            // 300 to 305, _out receives what comes before 300 and _copiedTo becomes 306.
            _out.append(QByteArrayView(_in).sliced(_copiedTo, start - _copiedTo));
            _copiedTo = tag.end;
            return;
        }
        _popTo(kept);
        // The iterator is still valid, because _popTo changes the stack and its counters but not
        // _formats.
        if (replaced != _formats.end()) {
            _formats.erase(replaced);
        }
        if (tag.tag == GUMBO_TAG_A) {
            // A new link ends the one still open, wherever it is.
            const auto link =
                !_isOpen(GUMBO_TAG_A)
                    ? _open.rend()
                    : std::find_if(_open.rbegin(), _open.rend(),
                                   [](const auto& element) { return element.tag == GUMBO_TAG_A; });
            if (link != _open.rend()) {
                // The base of a reverse iterator lies one element further on, hence the step
                // before it. Only the link's own entry goes; elements opened inside it stay on the
                // stack.
                _erase(std::next(link).base());
            }
        }
        if (formatting) {
            _formats.push_back(format);
        }
        _push({tag.tag, tag.name});
    }

    // The kept format a new one takes the place of: the open link for a new
    // link, else the earliest of three identical ones (the parser keeps no
    // more than three alike).
    std::vector<OpenFormat>::iterator _replacedFormat(const OpenFormat& format)
    {
        // Attributes do not matter for links: one with another href still takes the first one's
        // place.
        if (format.tag == GUMBO_TAG_A) {
            const auto link =
                std::find_if(_formats.rbegin(), _formats.rend(),
                             [](const auto& open) { return open.tag == GUMBO_TAG_A; });
            return link == _formats.rend() ? _formats.end() : std::next(link).base();
        }
        // With three equal b formats kept, a fourth takes the place of the first and the number
        // stays three; with two, it is simply added.
        if (std::count(_formats.begin(), _formats.end(), format) < 3) {
            return _formats.end();
        }
        return std::find(_formats.begin(), _formats.end(), format);
    }

    // How many open elements stay once the start tag's implied ends are applied.
    std::size_t _keptAfterImpliedEnds(GumboTag tag) const
    {
        // Works on a count and leaves the stack alone, as the tag may still be cut. Each rule
        // searches below what the earlier ones kept, so the count only falls: with ul, li and p
        // open, a new li finds the old one at position 1, and the paragraph goes with it.
        std::size_t kept = _open.size();
        const auto closeFound = [&](std::size_t found) {
            if (found < kept) {
                kept = found;
            }
        };
        if (tag == GUMBO_TAG_LI || tag == GUMBO_TAG_DD || tag == GUMBO_TAG_DT) {
            closeFound(_listItemToClose(tag, kept));
        } else if (tag == GUMBO_TAG_TD || tag == GUMBO_TAG_TH) {
            closeFound(_find({GUMBO_TAG_TD, GUMBO_TAG_TH}, Scope::table, kept));
        } else if (tag == GUMBO_TAG_TR) {
            closeFound(_find({GUMBO_TAG_TR}, Scope::table, kept));
        } else if (tag == GUMBO_TAG_TBODY || tag == GUMBO_TAG_THEAD || tag == GUMBO_TAG_TFOOT) {
            closeFound(
                _find({GUMBO_TAG_TBODY, GUMBO_TAG_THEAD, GUMBO_TAG_TFOOT}, Scope::table, kept));
        } else if (tag == GUMBO_TAG_OPTION || tag == GUMBO_TAG_OPTGROUP) {
            // These close only when innermost. With select, optgroup and option open, a new
            // optgroup takes the count from 3 to 2 to 1, while a new option stops at 2.
            if (kept > 0 && _open[kept - 1].tag == GUMBO_TAG_OPTION) {
                --kept;
            }
            if (tag == GUMBO_TAG_OPTGROUP && kept > 0 &&
                _open[kept - 1].tag == GUMBO_TAG_OPTGROUP) {
                --kept;
            }
        }
        if (closesParagraph(tag)) {
            closeFound(_find({GUMBO_TAG_P}, Scope::button, kept));
        }
        if (isHeading(tag) && kept > 0 && isHeading(_open[kept - 1].tag)) {
            --kept;
        }
        return kept;
    }

    // The position of the list item a new one closes, or `top` when none.
    std::size_t _listItemToClose(GumboTag tag, std::size_t top) const
    {
        // A dd and a dt end each other, so either one being open is reason to search.
        if (tag == GUMBO_TAG_LI ? !_isOpen(GUMBO_TAG_LI)
                                : !_isOpen(GUMBO_TAG_DD) && !_isOpen(GUMBO_TAG_DT)) {
            return top;
        }
        for (std::size_t i = top; i-- > 0;) {
            const GumboTag open = _open[i].tag;
            const bool same = tag == GUMBO_TAG_LI ? open == GUMBO_TAG_LI
                                                  : open == GUMBO_TAG_DD || open == GUMBO_TAG_DT;
            if (same) {
                return i;
            }
            // Other special elements fence off the item outside them: with ul, li and ul open, the
            // inner ul stops the search and the new li nests.
            if (isSpecial(open) && open != GUMBO_TAG_ADDRESS && open != GUMBO_TAG_DIV &&
                open != GUMBO_TAG_P) {
                break;
            }
        }
        return top;
    }

    // The position of the innermost element with one of the tags within the
    // scope, below `top`; `top` when there is none.
    std::size_t _find(std::initializer_list<GumboTag> tags, Scope scope, std::size_t top) const
    {
        // Most searches look for an element that is not open at all.
        if (std::none_of(tags.begin(), tags.end(), [this](GumboTag tag) { return _isOpen(tag); })) {
            return top;
        }
        // The tag is compared before the scope is tested, so an element that is itself a boundary,
        // such as a table, can still be found.
        for (std::size_t i = top; i-- > 0;) {
            const GumboTag open = _open[i].tag;
            if (std::find(tags.begin(), tags.end(), open) != tags.end()) {
                return i;
            }
            if (endsScope(open, scope)) {
                break;
            }
        }
        return top;
    }

    // Popping to a found position removes that element and what is open inside it. A search
    // without a result returns top, and popping to the present size changes nothing.
    void _endTag(const Tag& tag)
    {
        const GumboTag name = tag.tag;
        if (isDocumentFrame(name) || name == GUMBO_TAG_BR) {
            return;
        }
        const std::size_t top = _open.size();
        if (name == GUMBO_TAG_P) {
            _popTo(_find({GUMBO_TAG_P}, Scope::button, top));
        } else if (name == GUMBO_TAG_LI) {
            _popTo(_find({GUMBO_TAG_LI}, Scope::listItem, top));
        } else if (isHeading(name)) {
            // The level does not matter: an end tag for h3 closes an open h1.
            _popTo(_find({GUMBO_TAG_H1, GUMBO_TAG_H2, GUMBO_TAG_H3, GUMBO_TAG_H4, GUMBO_TAG_H5,
                          GUMBO_TAG_H6},
                         Scope::element, top));
        } else if (name == GUMBO_TAG_TD || name == GUMBO_TAG_TH || name == GUMBO_TAG_TR ||
                   name == GUMBO_TAG_TBODY || name == GUMBO_TAG_THEAD || name == GUMBO_TAG_TFOOT ||
                   name == GUMBO_TAG_TABLE || name == GUMBO_TAG_CAPTION) {
            _popTo(_find({name}, Scope::table, top));
        } else if (name != GUMBO_TAG_UNKNOWN && isSpecial(name)) {
            _popTo(_find({name}, Scope::element, top));
        } else {
            _endOrdinary(tag);
        }
    }

    // Any other end tag closes the innermost element of its name, unless a
    // block or other special element is open inside that one.
    void _endOrdinary(const Tag& tag)
    {
        // The counter for unknown tags lumps different names together, so for them only the search
        // can tell.
        if (tag.tag != GUMBO_TAG_UNKNOWN && !_isOpen(tag.tag)) {
            return;
        }
        for (std::size_t i = _open.size(); i-- > 0;) {
            const OpenElement& open = _open[i];
            if (open.tag == tag.tag && open.name == tag.name) {
                _popTo(i);
                // Reached only when the element was found open. With b and div open, the end tag
                // of b stops at the div, and b stays both on the stack and among the formats.
                if (isFormatting(tag.tag)) {
                    _forgetFormat(tag.tag);
                }
                return;
            }
            if (isSpecial(open.tag)) {
                return;
            }
        }
    }

    // Drops the latest entry with this tag whatever its attributes, as an end tag is matched by
    // name alone.
    void _forgetFormat(GumboTag tag)
    {
        const auto found = std::find_if(_formats.rbegin(), _formats.rend(),
                                        [tag](const OpenFormat& open) { return open.tag == tag; });
        if (found != _formats.rend()) {
            _formats.erase(std::next(found).base());
        }
    }

    bool _isOpen(GumboTag tag) const { return _openCount[tag] > 0; }

    // _open grows only here and shrinks only in _erase, which keeps _openCount and _foreign in
    // step with it.
    void _push(OpenElement element)
    {
        ++_openCount[element.tag];
        if (element.tag == GUMBO_TAG_SVG || element.tag == GUMBO_TAG_MATH) {
            ++_foreign;
        }
        _open.push_back(std::move(element));
    }

    // May also take an element from the middle of the stack, as for a link ended by a new one.
    void _erase(std::vector<OpenElement>::iterator element)
    {
        --_openCount[element->tag];
        if (element->tag == GUMBO_TAG_SVG || element->tag == GUMBO_TAG_MATH) {
            --_foreign;
        }
        _open.erase(element);
    }

    // Goes one by one because each element has to be taken off the counters.
    void _popTo(std::size_t size)
    {
        while (_open.size() > size) {
            _erase(std::prev(_open.end()));
        }
    }

    const QByteArray& _in;
    QByteArray _out;
    qsizetype _at = 0;
    // End of the last tag cut; the input before it has been either copied to _out or left out.
    qsizetype _copiedTo = 0;
    // Outermost first. Tags such as html and body are never pushed, so depth is counted from the
    // content inside them.
    std::vector<OpenElement> _open;
    // How many elements of each known tag are open, to skip searches for one that is not.
    std::array<int, GUMBO_TAG_LAST + 1> _openCount{};
    // Inline formats opened and not yet closed by their end tag: the parser
    // opens them again wherever a new block starts.
    std::vector<OpenFormat> _formats;
    // Number of svg and math elements open. Above zero, CDATA sections and self-closing tags take
    // effect and raw text elements are pushed like ordinary ones.
    int _foreign = 0;
};

} // namespace

QByteArray limitHtmlNesting(const QByteArray& html)
{
    return NestingLimiter(html).run();
}

} // namespace ketravo
