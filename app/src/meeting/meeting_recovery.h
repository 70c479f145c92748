#pragma once
// Picks up, at start, the meetings a crash or a kill cut off (see LeftoverMeetings): each
// becomes a voice note titled "Recovered meeting" whose audio waits in RecordingFiles and
// is queued for upload like any other. The audio file is marked unsaved while it is being
// made, so a crash before its note exists leaves it to RecordingRecovery; the tracks are
// gone once it is made, so nothing is recovered twice. A meeting that cannot be finished
// keeps its tracks and is tried again at the next start. Runs in one engine only, after
// RecordingRecovery, on the meetings found before this run recorded anything.

#include "meeting/leftover_meetings.h"
#include "notes/notes_repository.h"
#include "recording/recording_files.h"

#include <QCoro/QCoroTask>

namespace ketravo {

class MeetingRecovery
{
public:
    // All three outlive the recovery.
    MeetingRecovery(LeftoverMeetings& leftovers, const RecordingFiles& files,
                    NotesRepository& notes);

    // Recovers the meetings `ids` (LeftoverMeetings::find); answers the number of notes
    // created.
    QCoro::Task<int> recover(QStringList ids);

private:
    LeftoverMeetings& _leftovers;
    const RecordingFiles& _files;
    NotesRepository& _notes;
};

} // namespace ketravo
