#include "note_content.h"

#include "notes/html_to_delta.h"
#include "notes/html_tree.h"

namespace ketravo {

namespace {

bool separatesWords(GumboTag tag)
{
    switch (tag) {
    case GUMBO_TAG_BR:
    case GUMBO_TAG_P:
    case GUMBO_TAG_DIV:
    case GUMBO_TAG_LI:
    case GUMBO_TAG_UL:
    case GUMBO_TAG_OL:
    case GUMBO_TAG_BLOCKQUOTE:
    case GUMBO_TAG_PRE:
    case GUMBO_TAG_H1:
    case GUMBO_TAG_H2:
    case GUMBO_TAG_H3:
    case GUMBO_TAG_H4:
    case GUMBO_TAG_H5:
    case GUMBO_TAG_H6:
    case GUMBO_TAG_TR:
    case GUMBO_TAG_TD:
    case GUMBO_TAG_TH:
    case GUMBO_TAG_HR:
        return true;
    default:
        return false;
    }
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

    void text(const QString& text) override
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
    return noteBodyToPlainText(html).isEmpty();
}

DeltaDocument noteBodyToDocument(const QString& html)
{
    if (isNoteBodyEmpty(html)) {
        return emptyDocument();
    }
    if (auto document = htmlToDelta(html)) {
        return std::move(*document);
    }
    DeltaDocument fallback;
    fallback.insert(html.trimmed() + u'\n');
    return fallback;
}

} // namespace ketravo
