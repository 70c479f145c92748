#pragma once
// The logging categories of this library's components, one per "[Component] " prefix
// (see core/component_log.h).

#include <QLoggingCategory>

namespace ketravo {

Q_DECLARE_LOGGING_CATEGORY(exporterLog)
Q_DECLARE_LOGGING_CATEGORY(pdfExportLog)

} // namespace ketravo
