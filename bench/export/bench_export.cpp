// Exports a note with a 200-page transcript as PDF, plain and with two emoji
// beyond the BMP on every line (whose text the export adds to the file
// afterwards), and prints the time taken, the page count, the file size and
// the process's peak memory. The target: each export within 2 s.

#include "export/export_pdf.h"
#include "targets.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QStringList>
#include <cstdio>
#include <sys/resource.h>

namespace {

constexpr int transcriptPages = 200;
// Lines of 11-pt transcript text that fill one page.
constexpr int linesPerPage = 54;
constexpr double exportTargetMs = 2000;

QString transcript(const QString& lineEnd)
{
    QStringList lines;
    for (int i = 1; i <= transcriptPages * linesPerPage; ++i) {
        lines << QStringLiteral("Speaker %1 (%2:%3): we went over the plan again and agreed.")
                         .arg(i % 3 + 1)
                         .arg(i / 60)
                         .arg(i % 60, 2, 10, QLatin1Char('0')) +
                     lineEnd;
    }
    return lines.join(u'\n');
}

void exportNote(ketravo::bench::Targets& targets, const char* label, const QString& lineEnd)
{
    ketravo::Note note;
    note.id = QStringLiteral("bench");
    note.title = QStringLiteral("Quarterly planning");
    note.content = QStringLiteral("<p>Notes from the planning meeting.</p>");
    note.summary = QStringLiteral("The plan was agreed.");
    note.transcript = transcript(lineEnd);
    note.updatedAt = QDateTime::currentDateTime();

    QElapsedTimer timer;
    timer.start();
    const QByteArray pdf = ketravo::notePdf(note);
    const qint64 elapsed = timer.elapsed();

    const qsizetype pages = pdf.count("/Type /Page\n") + pdf.count("/Type /Page ");
    std::printf("note PDF, %d-page transcript (%lld lines), %s: %lld ms\n", transcriptPages,
                static_cast<long long>(transcriptPages * linesPerPage), label,
                static_cast<long long>(elapsed));
    targets.atMost(label, double(elapsed), exportTargetMs, "ms");
    std::printf("pages: %lld, file: %.1f MiB\n", static_cast<long long>(pages),
                pdf.size() / 1048576.0);
}

long peakKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    const long before = peakKiB();
    ketravo::bench::Targets targets;
    exportNote(targets, "plain", {});
    exportNote(targets, "emoji on every line", QString::fromUtf8(" 😀🎉"));
    std::printf("peak RSS: %.1f MiB (%.1f MiB before the exports)\n", peakKiB() / 1024.0,
                before / 1024.0);
    return targets.exitCode();
}
