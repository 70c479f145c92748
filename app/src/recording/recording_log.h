#pragma once
// The logging categories of this library's components, one per "[Component] " prefix
// (see core/component_log.h).

#include <QLoggingCategory>

namespace ketravo {

Q_DECLARE_LOGGING_CATEGORY(recordingRecoveryLog)
Q_DECLARE_LOGGING_CATEGORY(recordingFilesLog)
Q_DECLARE_LOGGING_CATEGORY(voiceNoteRecordingFlowLog)
Q_DECLARE_LOGGING_CATEGORY(recordingControllerLog)

} // namespace ketravo
