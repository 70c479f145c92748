// First the round trip below, plus the plain-text reading, on hostile bodies
// that once made the parser quadratic (unclosed <font>s each before a <p>,
// deeply nested <div>s), with the peak resident memory each one added. Then
// reads a 1 MB note body (HTML) into a Delta document and writes it back as
// HTML, as opening and saving a note in the editor does, and prints the time
// of each half and of the round trip (the median of several runs), with the
// share of the HTML parser alone.

#include "median.h"
#include "notes/html_tree.h"
#include "notes/note_content.h"
#include "targets.h"

#include <QElapsedTimer>
#include <QFile>
#include <algorithm>
#include <cstdio>
#include <sys/wait.h>
#include <unistd.h>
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

struct HostileShape
{
    const char* name;
    QString html;
};

QString unclosedFonts(qsizetype bytes)
{
    QString html;
    for (int i = 0; html.size() < bytes; ++i) {
        html += QStringLiteral("<font color=c%1><p>t").arg(i);
    }
    return html;
}

QString nestedDivs(qsizetype bytes)
{
    return QStringLiteral("<div>").repeated(bytes / 5) + QStringLiteral("word");
}

long long peakMemoryKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:")) {
            return line.mid(6).trimmed().split(' ').first().toLongLong();
        }
    }
    return -1;
}

// Each shape runs in a child process of its own, so its peak memory is its own.
void measureShape(const HostileShape& shape)
{
    std::fflush(stdout);
    const pid_t child = fork();
    if (child != 0) {
        waitpid(child, nullptr, 0);
        return;
    }
    const long long before = peakMemoryKb();
    std::vector<double> totalMs;
    qsizetype words = 0;
    qsizetype writtenBytes = 0;
    for (int run = 0; run < 3; ++run) {
        QElapsedTimer timer;
        timer.start();
        const ketravo::DeltaDocument document = ketravo::noteBodyToDocument(shape.html);
        const QString written = ketravo::documentToNoteHtml(document);
        words = ketravo::noteBodyToPlainText(shape.html).size();
        writtenBytes = written.size();
        totalMs.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::printf("  %-32s %8lld bytes: %9.1f ms, peak memory +%lld MB "
                "(%lld characters of text, %lld written back)\n",
                shape.name, static_cast<long long>(shape.html.size()), median(totalMs),
                (peakMemoryKb() - before) / 1024, static_cast<long long>(words),
                static_cast<long long>(writtenBytes));
    std::fflush(stdout);
    _exit(0);
}

void measureHostileShapes()
{
    const std::vector<HostileShape> shapes{
        {"unclosed <font> before each <p>", unclosedFonts(21 * 1024)},
        {"unclosed <font> before each <p>", unclosedFonts(43 * 1024)},
        {"unclosed <font> before each <p>", unclosedFonts(87 * 1024)},
        {"unclosed <font> before each <p>", unclosedFonts(1024 * 1024)},
        {"nested <div>", nestedDivs(1100 * 1024)},
    };
    std::printf("hostile bodies (read, written back and read as plain text; median of 3 runs):\n");
    for (const HostileShape& shape : shapes) {
        measureShape(shape);
    }
}

} // namespace

int main()
{
    // First, while this process is still small: each shape is measured in a copy of it.
    measureHostileShapes();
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
