/*
 * Defines the logging categories that the header declares, each with the name that logging rules
 * select it by.
 */
#include "recording/recording_log.h"

namespace ketravo {

Q_LOGGING_CATEGORY(recordingRecoveryLog, "ketravo.recordingrecovery")
Q_LOGGING_CATEGORY(recordingFilesLog, "ketravo.recordingfiles")
Q_LOGGING_CATEGORY(voiceNoteRecordingFlowLog, "ketravo.voicenoterecordingflow")
Q_LOGGING_CATEGORY(recordingControllerLog, "ketravo.recordingcontroller")

} // namespace ketravo
