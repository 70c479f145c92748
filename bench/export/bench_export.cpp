// Exports a note with a 200-page transcript as PDF and prints the time taken,
// the page count, the file size and the process's peak memory.

#include "export/export_pdf.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QStringList>
#include <cstdio>
#include <sys/resource.h>

namespace {

constexpr int transcriptPages = 200;
// Lines of 11-pt transcript text that fill one page.
constexpr int linesPerPage = 54;

QString transcript()
{
    QStringList lines;
    for (int i = 1; i <= transcriptPages * linesPerPage; ++i) {
        lines << QStringLiteral("Speaker %1 (%2:%3): we went over the plan again and agreed.")
                     .arg(i % 3 + 1)
                     .arg(i / 60)
                     .arg(i % 60, 2, 10, QLatin1Char('0'));
    }
    return lines.join(u'\n');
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
    ketravo::Note note;
    note.id = QStringLiteral("bench");
    note.title = QStringLiteral("Quarterly planning");
    note.content = QStringLiteral("<p>Notes from the planning meeting.</p>");
    note.summary = QStringLiteral("The plan was agreed.");
    note.transcript = transcript();
    note.updatedAt = QDateTime::currentDateTime();
    const long before = peakKiB();

    QElapsedTimer timer;
    timer.start();
    const QByteArray pdf = ketravo::notePdf(note);
    const qint64 elapsed = timer.elapsed();

    const qsizetype pages = pdf.count("/Type /Page\n") + pdf.count("/Type /Page ");
    std::printf("note PDF, %d-page transcript (%lld lines): %lld ms (target <= 2000 ms)\n",
                transcriptPages, static_cast<long long>(transcriptPages * linesPerPage),
                static_cast<long long>(elapsed));
    std::printf("pages: %lld, file: %.1f MiB\n", static_cast<long long>(pages),
                pdf.size() / 1048576.0);
    std::printf("peak RSS: %.1f MiB (%.1f MiB before the export)\n", peakKiB() / 1024.0,
                before / 1024.0);
    return 0;
}
