#pragma once
// The LeftoverMeetings of the Linux host: its meeting recorder writes each meeting into
// "meeting-<ID>-mic.au" and "meeting-<ID>-system.au" in the recordings directory, and
// deletes both once the meeting's audio is made. finish() runs the same echo cancelling
// and mixdown as a stop, off the UI thread, into a partial file that takes the output's
// name only when complete.

#include "meeting/leftover_meetings.h"

namespace ketravo {

class LeftoverMeetingTracks final : public LeftoverMeetings
{
public:
    explicit LeftoverMeetingTracks(QString directory);

    QStringList find() const override;
    QCoro::Task<std::chrono::milliseconds> finish(QString id, QString output) override;

private:
    QString _directory;
};

} // namespace ketravo
