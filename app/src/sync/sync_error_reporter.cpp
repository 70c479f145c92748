/*
 * Filters job failures and publishes the remaining ones as one line made of a label for the job
 * type and, where there is one, the server's message. The filters run before the label is chosen,
 * so a silent failure publishes nothing.
 */
#include "sync/sync_error_reporter.h"

#include "data/tables/sync_jobs.h"
#include "sync/job_error.h"

namespace ketravo {

namespace {

bool isPull(JobType type)
{
    switch (type) {
    case JobType::pullNotes:
    case JobType::pullTasks:
    case JobType::pullNotebooks:
    case JobType::pullTaskLists:
        return true;
    default:
        return false;
    }
}

} // namespace

// Without replay, a new subscriber is not shown an old failure.
SyncErrorReporter::SyncErrorReporter()
    : _messages(Replay::none)
{}

QString SyncErrorReporter::labelFor(JobType type)
{
    switch (type) {
    case JobType::pushTask:
        return QStringLiteral("Couldn't save a task change");
    case JobType::pushNote:
        return QStringLiteral("Couldn't save a note change");
    case JobType::uploadAudio:
        return QStringLiteral("Couldn't upload a voice note");
    case JobType::processNote:
        return QStringLiteral("Couldn't transcribe a voice note");
    case JobType::pushNotebook:
        return QStringLiteral("Couldn't create a notebook");
    case JobType::pushTaskList:
        return QStringLiteral("Couldn't create a list");
    case JobType::pullTasks:
    case JobType::pullNotes:
    case JobType::pullNotebooks:
    case JobType::pullTaskLists:
        return QStringLiteral("Couldn't refresh");
    }
    // Reached only by a value outside the cases above; the switch has no default, so compilers can
    // warn when a new job type lacks a label.
    return QStringLiteral("Couldn't sync");
}

void SyncErrorReporter::reportJobFailure(const SyncJob& job, const std::exception_ptr& error)
{
    // Empty when the error is not an API failure. Such an error passes the transient and session
    // filters and is reported by its label alone, unless the job is a pull: a failed uploadAudio
    // then reads "Couldn't upload a voice note".
    const std::optional<ApiException> apiError = apiExceptionIn(error);
    if (apiError && apiError->isTransient()) {
        return;
    }
    if (isPull(job.type)) {
        return;
    }
    // Status 401 is tested beside isAuthFailure(), so either one is enough to keep the message
    // back.
    if (apiError && (apiError->status() == 401 || apiError->isAuthFailure())) {
        return;
    }
    const QString label = labelFor(job.type);
    if (apiError && !apiError->message().isEmpty()) {
        _messages.publish(label + QStringLiteral(": ") + apiError->message());
    } else {
        _messages.publish(label);
    }
}

} // namespace ketravo
