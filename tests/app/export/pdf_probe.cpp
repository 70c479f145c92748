/*
 * Runs three command-line tools in turn on the same PDF and turns their output into one set of
 * facts for tests to compare. Each call goes through one helper that either returns the complete
 * output or throws, so no partly filled result reaches the caller.
 */
#include "pdf_probe.h"

#include <QProcess>
#include <QRegularExpression>
#include <stdexcept>

namespace ketravo::test {

namespace {

QString run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    // Poppler reports damage it works around on stderr only.
    const bool finished = process.waitForFinished(30000);
    const QByteArray errors = process.readAllStandardError();
    // A program that cannot be started also ends up here, because waitForFinished then returns
    // false.
    if (!finished || process.exitCode() != 0 || !errors.isEmpty()) {
        throw std::runtime_error((program + " failed: " + errors).toStdString());
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

} // namespace

PdfFacts probePdf(const QString& path)
{
    PdfFacts facts;
    const QString info = run(QStringLiteral("pdfinfo"), {path});
    const auto pages = QRegularExpression(QStringLiteral("^Pages:\\s+(\\d+)$"),
                                          QRegularExpression::MultilineOption)
                           .match(info);
    const auto size = QRegularExpression(QStringLiteral("^Page size:\\s+([\\d.]+) x ([\\d.]+) pts"),
                                         QRegularExpression::MultilineOption)
                          .match(info);
    if (!pages.hasMatch() || !size.hasMatch()) {
        throw std::runtime_error(("unexpected pdfinfo output: " + info).toStdString());
    }
    facts.pages = pages.captured(1).toInt();
    facts.pageSize = QSizeF(size.captured(1).toDouble(), size.captured(2).toDouble());
    const QString text =
        run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), path, QStringLiteral("-")});
    facts.fonts = run(QStringLiteral("pdffonts"), {path});
    // pdftotext ends each page with a form feed, so two pages "a\fb\f" split into three parts.
    // Only the last empty part is dropped, which keeps an entry for a blank final page.
    facts.pageTexts = text.split(u'\f');
    if (!facts.pageTexts.isEmpty() && facts.pageTexts.last().trimmed().isEmpty()) {
        facts.pageTexts.removeLast();
    }
    return facts;
}

} // namespace ketravo::test
