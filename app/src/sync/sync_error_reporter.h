#pragma once
// Turns a job that has failed for good into one short message for the user, e.g.
// "Couldn't save a note change: Title is too long". Network trouble, failed
// refreshes and refused sessions stay silent: the queue retries those on its own,
// and the sign-in flow tells the user about the session.

#include "core/change_stream.h"
#include "data/enums.h"

#include <QString>
#include <exception>

namespace ketravo {

struct SyncJob;

class SyncErrorReporter
{
public:
    SyncErrorReporter();

    void reportJobFailure(const SyncJob& job, const std::exception_ptr& error);

    // Broadcast: subscribers get the messages published after they subscribed.
    ChangeStream<QString>& messages() { return _messages; }

    static QString labelFor(JobType type);

private:
    ChangeStream<QString> _messages;
};

} // namespace ketravo
