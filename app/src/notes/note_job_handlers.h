#pragma once
// The handlers of the notes' sync jobs, registered by whoever builds the runner: the push and
// pull of notes and of notebooks, the upload of a voice note's audio and the request to
// process it.

#include "notes/notes_repository.h"
#include "sync/job_runner.h"

namespace ketravo {

// `notes` outlives the handlers.
void registerNoteJobHandlers(JobRunner::Handlers& handlers, NotesRepository& notes);

} // namespace ketravo
