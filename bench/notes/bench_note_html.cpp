// Reads a 1 MB note body (HTML) into a Delta document and writes it back as
// HTML, as opening and saving a note in the editor does, and prints the time
// of each half and of the round trip (the median of several runs), with the
// share of the HTML parser alone.

#include "median.h"
#include "notes/html_tree.h"
#include "notes/note_content.h"
#include "targets.h"

#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

using ketravo::bench::median;

namespace {

constexpr qsizetype noteBytes = 1024 * 1024;
constexpr int runs = 7;

// One section of a typical long note: a header, formatted paragraphs, a
// nested list, a quote and a code block.
QString section(int index)
{
    return QStringLiteral(
               "<h2>Meeting %1</h2>"
               "<p>We went over the <strong>plan</strong> again and <em>agreed</em> on the "
               "<a href=\"https://example.test/plan/%1\">next steps</a> &amp; owners.</p>"
               "<p>Open questions: <u>budget</u>, <s>venue</s>, <code>deploy --dry-run</code>"
               "<br>and the timeline for the second phase.</p>"
               "<ol><li>Draft the proposal</li><li>Review it<ul><li>with legal</li>"
               "<li>with finance</li></ul></li><li>Send it out</li></ol>"
               "<blockquote>Keep it short and concrete.</blockquote>"
               "<pre>for (int i = 0; i &lt; %1; ++i) {\n    step(i);\n}</pre>")
        .arg(index);
}

QString longNote()
{
    QString html;
    // The markup is ASCII: its length is its size in bytes.
    for (int i = 0; html.size() < noteBytes; ++i) {
        html += section(i);
    }
    return html;
}

} // namespace

int main()
{
    const QString html = longNote();
    std::vector<double> readMs;
    std::vector<double> writeMs;
    std::vector<double> totalMs;
    std::vector<double> parseMs;
    qsizetype operations = 0;
    qsizetype writtenBytes = 0;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        const ketravo::DeltaDocument document = ketravo::noteBodyToDocument(html);
        const double read = double(timer.nsecsElapsed()) / 1e6;
        const QString written = ketravo::documentToNoteHtml(document);
        const double total = double(timer.nsecsElapsed()) / 1e6;
        readMs.push_back(read);
        writeMs.push_back(total - read);
        totalMs.push_back(total);
        operations = qsizetype(document.operations().size());
        writtenBytes = written.toUtf8().size();

        timer.restart();
        const ketravo::HtmlTree tree(html);
        parseMs.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::printf("note body: %lld bytes of HTML, %lld Delta operations, %lld bytes written back\n",
                static_cast<long long>(html.toUtf8().size()), static_cast<long long>(operations),
                static_cast<long long>(writtenBytes));
    std::printf("HTML -> Delta: %.1f ms\n", median(readMs));
    std::printf("  of which parsing the HTML: %.1f ms\n", median(parseMs));
    std::printf("Delta -> HTML: %.1f ms\n", median(writeMs));
    ketravo::bench::Targets targets;
    targets.atMost("round trip, median", median(totalMs), 100, "ms");
    return targets.exitCode();
}
