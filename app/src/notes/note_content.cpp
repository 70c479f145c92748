#include "note_content.h"

#include "notes/delta_to_html.h"
#include "notes/html_to_delta.h"
#include "notes/html_tree.h"

#include <QStringList>

namespace ketravo {

namespace {

// The blocks the Delta conversion breaks lines at, so a body's words are the
// same before and after a round trip through the editor.
bool separatesWords(GumboTag tag)
{
    return tag == GUMBO_TAG_BR || tag == GUMBO_TAG_HR || isLineBlock(tag) || isContainerBlock(tag);
}

class WordCollector final : public HtmlVisitor
{
public:
    bool enterElement(const GumboElement& element) override
    {
        _separate(element.tag);
        return true;
    }

    void leaveElement(const GumboElement& element) override { _separate(element.tag); }

    void text(QStringView text) override
    {
        for (QChar c : text) {
            if (c.isSpace()) {
                _pendingSpace = !_words.isEmpty();
            } else {
                if (_pendingSpace) {
                    _words += u' ';
                    _pendingSpace = false;
                }
                _words += c;
            }
        }
    }

    QString words() const { return _words; }

private:
    void _separate(GumboTag tag)
    {
        if (separatesWords(tag) && !_words.isEmpty()) {
            _pendingSpace = true;
        }
    }

    QString _words;
    bool _pendingSpace = false;
};

DeltaDocument emptyDocument()
{
    DeltaDocument document;
    document.insert(QStringLiteral("\n"));
    return document;
}

} // namespace

QString plainTextToNoteHtml(const QString& text)
{
    if (text.trimmed().isEmpty()) {
        return {};
    }
    QString escaped = text;
    escaped.replace(u'&', QStringLiteral("&amp;"))
        .replace(u'<', QStringLiteral("&lt;"))
        .replace(u'>', QStringLiteral("&gt;"));
    return QStringLiteral("<p>") + escaped.split(u'\n').join(QStringLiteral("<br/>")) +
           QStringLiteral("</p>");
}

QString documentToNoteHtml(const DeltaDocument& document)
{
    if (!document.hasContent()) {
        return {};
    }
    return deltaToHtml(document).trimmed();
}

QString noteBodyToPlainText(const QString& html)
{
    if (html.isEmpty()) {
        return {};
    }
    WordCollector collector;
    HtmlTree(html).walk(collector);
    return collector.words();
}

bool isNoteBodyEmpty(const QString& html)
{
    // Words settle it cheaply; only a body without words is converted to look for embeds.
    return noteBodyToPlainText(html).isEmpty() && !noteBodyToDocument(html).hasContent();
}

DeltaDocument noteBodyToDocument(const QString& html)
{
    if (html.isEmpty()) {
        return emptyDocument();
    }
    // A document without words or embeds is an empty body; judging the converted
    // document spares parsing the body twice.
    std::optional<DeltaDocument> document = htmlToDelta(html);
    if (!document) {
        DeltaDocument fallback;
        fallback.insert(html.trimmed() + u'\n');
        return fallback;
    }
    if (!document->hasContent()) {
        return emptyDocument();
    }
    return std::move(*document);
}

} // namespace ketravo
