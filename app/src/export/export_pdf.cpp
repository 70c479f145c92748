/*
 * Lists the blocks of a note or task from top to bottom and hands them to renderPdfPages, which
 * also gets the title for the document's properties. A block's text may hold several paragraphs,
 * as the renderer splits it at line feeds. Sections whose text is absent or empty are left out
 * together with their heading.
 */
#include "export_pdf.h"

#include "export/export_text.h"
#include "export/pdf_pages.h"
#include "export/quill_delta.h"

namespace ketravo {

namespace {

const QColor metaGrey(0x61, 0x61, 0x61);
const QColor sectionGrey(0x42, 0x42, 0x42);

PdfBlock titleBlock(const QString& title)
{
    return {title, 22, true};
}

PdfBlock sectionHeading(const QString& text)
{
    return {text, 12, true, sectionGrey, 4, 6};
}

} // namespace

QByteArray notePdf(const Note& note)
{
    const QString title = exporttext::noteHeading(note);
    std::vector<PdfBlock> blocks{titleBlock(title),
                                 {exporttext::stamp(note.updatedAt), 11, false, metaGrey, 4, 18}};
    const QString body = exporttext::noteBodyText(note);
    // An empty block would still send one empty paragraph and its spacing to the layout.
    if (!body.isEmpty()) {
        blocks.push_back({body, 12, false, QColor(0x21, 0x21, 0x21), 0, 18});
    }
    if (note.summary && !note.summary->isEmpty()) {
        blocks.push_back(sectionHeading(QStringLiteral("AI Summary")));
        blocks.push_back({*note.summary, 12, false, QColor(0x21, 0x21, 0x21), 0, 14});
    }
    if (note.transcript && !note.transcript->isEmpty()) {
        blocks.push_back(sectionHeading(QStringLiteral("Transcript")));
        blocks.push_back({*note.transcript, 11});
    }
    return renderPdfPages(blocks, title);
}

QByteArray taskPdf(const Task& task)
{
    std::vector<PdfBlock> blocks{titleBlock(task.title),
                                 {exporttext::taskMetaLine(task), 12, false, metaGrey, 6, 18}};
    if (task.notes && !task.notes->isEmpty()) {
        blocks.push_back(sectionHeading(QStringLiteral("Notes")));
        // Unlike a note's summary and transcript, which are printed as stored, task notes are
        // first turned into plain text.
        blocks.push_back({QuillDelta::toPlainText(task.notes), 12});
    }
    return renderPdfPages(blocks, task.title);
}

} // namespace ketravo
