#pragma once
// The meetings whose recording never became a file: the host records a meeting as a pair
// of tracks and turns them into the meeting's audio when the recording stops, so a pair
// still on disk is a meeting cut off by a crash or a kill (or one whose processing failed).
// Only looked at before this run records any meeting.

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <chrono>

namespace ketravo {

class LeftoverMeetings
{
public:
    virtual ~LeftoverMeetings() = default;

    // The identifiers of the left-over meetings, oldest first.
    virtual QStringList find() const = 0;
    // Turns one into its audio file at `output` as a normal stop would, removes its tracks
    // and answers the audio's length. On failure it throws, writes nothing at `output` and
    // keeps the tracks for another attempt.
    virtual QCoro::Task<std::chrono::milliseconds> finish(QString id, QString output) = 0;
};

} // namespace ketravo
