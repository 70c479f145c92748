/*
 * Parses a note body with gumbo and replays the tree to a visitor as enter, text and leave calls.
 * The constructor turns the text into UTF-8, cuts its nesting and parses it, with the parser's
 * memory drawn from an arena that the tree owns. The walk then goes depth first over that output,
 * one stack frame per open element, and hands each text over through a single decoding buffer. The
 * tag functions at the end sort elements into header levels, line blocks and containers.
 */
#include "html_tree.h"

#include "notes/html_nesting_limit.h"

#include <QStringDecoder>
#include <algorithm>
#include <cstddef>
#include <vector>

namespace ketravo {

namespace {

GumboOptions parserOptions()
{
    GumboOptions options = kGumboDefaultOptions;
    // Each recorded error copies the open-element stack: with deeply nested
    // markup that grows quadratically, so errors are not recorded at all.
    options.max_errors = 0;
    return options;
}

bool isNonContent(GumboTag tag)
{
    switch (tag) {
    case GUMBO_TAG_SCRIPT:
    case GUMBO_TAG_STYLE:
    case GUMBO_TAG_TEMPLATE:
    case GUMBO_TAG_HEAD:
    case GUMBO_TAG_TITLE:
    case GUMBO_TAG_NOSCRIPT:
    case GUMBO_TAG_IFRAME:
    case GUMBO_TAG_OBJECT:
    case GUMBO_TAG_EMBED:
    case GUMBO_TAG_SVG:
    case GUMBO_TAG_MATH:
    case GUMBO_TAG_TEXTAREA:
    case GUMBO_TAG_SELECT:
        return true;
    default:
        return false;
    }
}

// An open element and the index of its next unvisited child, so the walk can carry on where it
// stopped once a nested element is done.
struct Frame
{
    const GumboNode* node;
    unsigned int next = 0;
};

} // namespace

// Blocks are handed out from large chunks and never freed one by one: freeing a long
// note's tree node by node cost a noticeable share of reading it.
class HtmlTree::Arena
{
public:
    static void* allocate(void* arena, size_t size)
    {
        return static_cast<Arena*>(arena)->_allocate(size);
    }
    // A block the parser gives back stays occupied until the arena itself goes.
    static void release(void*, void*) {}

private:
    static constexpr std::size_t chunkSize = std::size_t(1) << 20;

    void* _allocate(std::size_t size)
    {
        // Even an empty block gets its own address, as from malloc.
        constexpr std::size_t alignment = alignof(std::max_align_t);
        // Rounds the size up to a multiple of the alignment, which keeps the next block aligned
        // too. With an alignment of 16, a size of 1 takes 16 bytes and 17 takes 32. The mask works
        // because an alignment is a power of two.
        size = (std::max<std::size_t>(size, 1) + alignment - 1) & ~(alignment - 1);
        if (size > _left) {
            // A request above the 1 MiB chunk size gets a chunk of exactly its own size. Whatever
            // was left in the previous chunk is given up, since only the newest one is handed out
            // from.
            const std::size_t bytes = std::max(size, chunkSize);
            _chunks.push_back(std::make_unique_for_overwrite<std::byte[]>(bytes));
            _next = _chunks.back().get();
            _left = bytes;
        }
        void* block = _next;
        _next += size;
        _left -= size;
        return block;
    }

    // Growing this vector moves the pointers and not the chunks, so blocks already handed out keep
    // their addresses.
    std::vector<std::unique_ptr<std::byte[]>> _chunks;
    std::byte* _next = nullptr;
    std::size_t _left = 0;
};

HtmlTree::HtmlTree(const QString& html)
    : _utf8(limitHtmlNesting(html.toUtf8()))
    , _arena(std::make_unique<Arena>())
{
    GumboOptions options = parserOptions();
    options.allocator = &Arena::allocate;
    options.deallocator = &Arena::release;
    options.userdata = _arena.get();
    // Gumbo's nodes point back into the source bytes, which is why these are kept in a member and
    // not in a local.
    _output = gumbo_parse_with_options(&options, _utf8.constData(), size_t(_utf8.size()));
}

// Defaulted here, where Arena is a complete type, as unique_ptr needs to delete it. The parser's
// output lives in the arena, so it takes no destroy call of its own.
HtmlTree::~HtmlTree() = default;

void HtmlTree::walk(HtmlVisitor& visitor) const
{
    if (!_output) {
        return;
    }
    std::vector<Frame> stack{{_output->root}};
    // Each text is decoded into the same buffer, which grows to the longest one. Decoded
    // one by one, as QString::fromUtf8 does: a byte order mark opening a text is dropped.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString decoded;
    // The root is entered before the loop, because the loop enters an element only as the child of
    // another.
    if (!visitor.enterElement(_output->root->v.element)) {
        visitor.leaveElement(_output->root->v.element);
        return;
    }
    while (!stack.empty()) {
        Frame& frame = stack.back();
        const GumboVector& children = frame.node->v.element.children;
        if (frame.next == children.length) {
            const GumboNode* done = frame.node;
            stack.pop_back();
            visitor.leaveElement(done->v.element);
            continue;
        }
        // The index moves on before any push: pushing may reallocate the stack and leave `frame`
        // dangling.
        const auto* child = static_cast<const GumboNode*>(children.data[frame.next++]);
        switch (child->type) {
        case GUMBO_NODE_ELEMENT:
            // A skipped element gets neither an enter nor a leave call, so the visitor's calls
            // stay paired.
            if (isNonContent(child->v.element.tag)) {
                break;
            }
            if (visitor.enterElement(child->v.element)) {
                stack.push_back({child});
            } else {
                visitor.leaveElement(child->v.element);
            }
            break;
        case GUMBO_NODE_TEXT:
        case GUMBO_NODE_WHITESPACE:
        case GUMBO_NODE_CDATA: {
            const QByteArrayView utf8(child->v.text.text);
            // UTF-16 never takes more units than UTF-8 takes bytes.
            if (decoded.size() < utf8.size()) {
                decoded.resize(utf8.size());
            }
            const QChar* end = decoder.appendToBuffer(decoded.data(), utf8);
            // The buffer may be longer than this text, so the view stops where the decoder
            // stopped.
            visitor.text(QStringView(decoded.constData(), end));
            break;
        }
        default:
            break;
        }
    }
}

QString htmlAttribute(const GumboElement& element, const char* name)
{
    const GumboAttribute* attribute = gumbo_get_attribute(&element.attributes, name);
    return attribute ? QString::fromUtf8(attribute->value) : QString();
}

int htmlHeaderLevel(GumboTag tag)
{
    switch (tag) {
    case GUMBO_TAG_H1:
        return 1;
    case GUMBO_TAG_H2:
        return 2;
    case GUMBO_TAG_H3:
        return 3;
    case GUMBO_TAG_H4:
        return 4;
    case GUMBO_TAG_H5:
        return 5;
    case GUMBO_TAG_H6:
        return 6;
    default:
        return 0;
    }
}

bool isLineBlock(GumboTag tag)
{
    return tag == GUMBO_TAG_P || tag == GUMBO_TAG_DIV || tag == GUMBO_TAG_LI ||
           tag == GUMBO_TAG_PRE || tag == GUMBO_TAG_BLOCKQUOTE || htmlHeaderLevel(tag) > 0;
}

bool isContainerBlock(GumboTag tag)
{
    switch (tag) {
    case GUMBO_TAG_UL:
    case GUMBO_TAG_OL:
    case GUMBO_TAG_TABLE:
    case GUMBO_TAG_TR:
    case GUMBO_TAG_TD:
    case GUMBO_TAG_TH:
    case GUMBO_TAG_SECTION:
    case GUMBO_TAG_ARTICLE:
    case GUMBO_TAG_HEADER:
    case GUMBO_TAG_FOOTER:
    case GUMBO_TAG_ASIDE:
    case GUMBO_TAG_NAV:
    case GUMBO_TAG_MAIN:
    case GUMBO_TAG_FIGURE:
    case GUMBO_TAG_ADDRESS:
    case GUMBO_TAG_DL:
    case GUMBO_TAG_DT:
    case GUMBO_TAG_DD:
        return true;
    default:
        return false;
    }
}

} // namespace ketravo
