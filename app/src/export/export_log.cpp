/*
 * Defines the logging categories under which the export code reports its warnings.
 */
#include "export/export_log.h"

namespace ketravo {

Q_LOGGING_CATEGORY(exporterLog, "ketravo.exporter")
Q_LOGGING_CATEGORY(pdfExportLog, "ketravo.pdfexport")

} // namespace ketravo
