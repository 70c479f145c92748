// Feeds arbitrary bytes to the note body conversions as HTML: the body read
// into a Delta document and written back as HTML must not crash, and the
// written body must hold the same words as the original one.

#include "notes/note_content.h"

#include <QString>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString html = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString written = ketravo::documentToNoteHtml(ketravo::noteBodyToDocument(html));
    if (ketravo::noteBodyToPlainText(written) != ketravo::noteBodyToPlainText(html)) {
        std::abort();
    }
    return 0;
}
