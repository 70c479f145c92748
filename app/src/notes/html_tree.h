#pragma once
// A parsed HTML body (gumbo) and an iterative walk over it. Markup nested past
// a fixed depth is left out before parsing (html_nesting_limit.h), so parsing
// stays linear in the body. The walk keeps its own stack, so deeply nested
// markup cannot exhaust the call stack, and it never enters script, style or
// other non-content elements, so their text never reaches a conversion.

#include <QString>
#include <gumbo.h>
#include <memory>

namespace ketravo {

class HtmlVisitor
{
public:
    virtual ~HtmlVisitor() = default;
    // Returns whether to walk into the element's children; leaveElement follows either way.
    virtual bool enterElement(const GumboElement& element) = 0;
    virtual void leaveElement(const GumboElement& element) = 0;
    // Text, white space and CDATA, with character references already decoded. The
    // view lasts until the call returns.
    virtual void text(QStringView text) = 0;
};

class HtmlTree
{
public:
    // Null output (the parser gave up) makes `isValid` false.
    explicit HtmlTree(const QString& html);
    ~HtmlTree();
    HtmlTree(const HtmlTree&) = delete;
    HtmlTree& operator=(const HtmlTree&) = delete;

    bool isValid() const { return _output != nullptr; }
    void walk(HtmlVisitor& visitor) const;

private:
    // Everything the parser allocates, released at once with the tree.
    class Arena;

    QByteArray _utf8;
    std::unique_ptr<Arena> _arena;
    const GumboOutput* _output = nullptr;
};

// The attribute's value, or a null text when absent.
QString htmlAttribute(const GumboElement& element, const char* name);

// Block structure, shared by the conversions so that they break lines and words at
// the same places. The level of an h1–h6 element, 0 for any other.
int htmlHeaderLevel(GumboTag tag);
// Blocks whose emptiness still means a line of its own (an empty paragraph).
bool isLineBlock(GumboTag tag);
// Blocks that only hold other blocks (lists, tables, sections).
bool isContainerBlock(GumboTag tag);

} // namespace ketravo
