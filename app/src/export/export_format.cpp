/*
 * Maps each export format to its label, MIME type and file extension through three parallel
 * switches, so a new format needs a case in all three.
 */
#include "export_format.h"

namespace ketravo {

QString exportFormatLabel(ExportFormat format)
{
    switch (format) {
    case ExportFormat::pdf:
        return QStringLiteral("PDF");
    case ExportFormat::markdown:
        return QStringLiteral("Markdown");
    case ExportFormat::plainText:
        return QStringLiteral("Plain text");
    }
    // Reaching this point takes a value outside the enum and is undefined behaviour. With no
    // default case, compilers can warn about an unhandled enumerator.
    Q_UNREACHABLE();
}

QString exportFormatMimeType(ExportFormat format)
{
    switch (format) {
    case ExportFormat::pdf:
        return QStringLiteral("application/pdf");
    case ExportFormat::markdown:
        return QStringLiteral("text/markdown");
    case ExportFormat::plainText:
        return QStringLiteral("text/plain");
    }
    Q_UNREACHABLE();
}

QString exportFormatExtension(ExportFormat format)
{
    switch (format) {
    case ExportFormat::pdf:
        return QStringLiteral(".pdf");
    case ExportFormat::markdown:
        return QStringLiteral(".md");
    case ExportFormat::plainText:
        return QStringLiteral(".txt");
    }
    Q_UNREACHABLE();
}

} // namespace ketravo
