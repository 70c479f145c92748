/*
 * Fills the handler table with one lambda per job type of the notes, each passing its job to a
 * NotesRepository method and returning that method's result; the repository is captured by
 * reference, so the handlers do not own it.
 */
#include "notes/note_job_handlers.h"

namespace ketravo {

void registerNoteJobHandlers(JobRunner::Handlers& handlers, NotesRepository& notes)
{
    handlers[JobType::pushNote] = [&notes](SyncJob job) { return notes.handlePushJob(job); };
    handlers[JobType::pullNotes] = [&notes](SyncJob job) { return notes.handlePullJob(job); };
    handlers[JobType::uploadAudio] = [&notes](SyncJob job) {
        return notes.handleUploadAudioJob(job);
    };
    handlers[JobType::processNote] = [&notes](SyncJob job) {
        return notes.handleProcessNoteJob(job);
    };
    handlers[JobType::pushNotebook] = [&notes](SyncJob job) {
        return notes.handlePushNotebookJob(job);
    };
    handlers[JobType::pullNotebooks] = [&notes](SyncJob job) {
        return notes.handlePullNotebooksJob(job);
    };
}

} // namespace ketravo
