#pragma once
// Where a meeting's audio waits while it is recorded, and how a finished pair of
// tracks becomes the meeting's audio file.
//
// Both tracks live in `recordings/` under the app data directory, named
// "meeting-<ID>-mic.au" (the microphone) and "meeting-<ID>-system.au" (what the
// computer played), the same upper-case UUID for both. They are Sun AU files of
// 32-bit float samples, 48000 Hz, mono, whose header says "size unknown": every
// buffer goes straight to the file as it arrives, and the file is readable as it
// stands at any moment, so a crash or a kill during a meeting loses at most the
// last buffer. A pair still on disk is a meeting whose processing never finished:
// `leftoverMeetingTracks` finds them and `finishMeetingTracks` turns one into its
// audio file like a normal stop does.

#include <QList>
#include <QString>
#include <cstdint>

namespace ketravo::host {

struct MeetingTrackPair
{
    QString id;
    QString microphone;
    QString system;
};

/// `recordings/` under the app data directory.
QString meetingRecordingsDirectory();

/// The paths of a new pair in `directory`, under a fresh ID; creates nothing.
MeetingTrackPair newMeetingTrackPair(const QString& directory);

/// Every pair in `directory` whose two tracks both exist, oldest first. A running
/// recording's pair is on disk too: look before this run records anything.
QList<MeetingTrackPair> leftoverMeetingTracks(const QString& directory);

/// Appends samples to a track file as they come, unbuffered. The header is written
/// once, when the file is created, and never again.
class TrackFile
{
public:
    /// Creates (or truncates) the file; throws std::runtime_error with the system's
    /// description when it cannot.
    explicit TrackFile(const QString& path);
    ~TrackFile();
    TrackFile(const TrackFile&) = delete;
    TrackFile& operator=(const TrackFile&) = delete;

    /// A failed write drops the samples: one lost buffer must not end a meeting.
    void append(const float* samples, std::size_t count);

private:
    int _fd = -1;
};

struct FinishedMeeting
{
    QString path;
    std::int64_t audioMs = 0; ///< length of the longer track
    std::uint64_t sizeBytes = 0;
};

/// Cleans the microphone track of the played audio's echo and mixes it with the
/// system track into the AAC file `output`, which appears only once complete; then
/// deletes both tracks and the cleaned track. On failure it throws
/// `audio::ProcessingError`, writes nothing at `output` and leaves every track in
/// place. Blocking: seconds for a long meeting.
FinishedMeeting finishMeetingTracks(const MeetingTrackPair& pair, const QString& output);

} // namespace ketravo::host
