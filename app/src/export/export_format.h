#pragma once
// The formats a note or task can be shared as, in the order the export menus offer them.

#include <QString>
#include <array>

namespace ketravo {

enum class ExportFormat
{
    pdf,
    markdown,
    plainText
};

inline constexpr std::array allExportFormats{ExportFormat::pdf, ExportFormat::markdown,
                                             ExportFormat::plainText};

QString exportFormatLabel(ExportFormat format);
QString exportFormatMimeType(ExportFormat format);
// With its leading full stop: ".pdf".
QString exportFormatExtension(ExportFormat format);

} // namespace ketravo
