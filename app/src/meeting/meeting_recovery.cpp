/*
 * Works through the leftover meetings one after the other: the output file is marked unsaved, the
 * tracks are finished into it, the note is created and only then is the mark cleared. That order
 * makes sure an interruption at any step leaves either the tracks or a marked file to resume from.
 */
#include "meeting/meeting_recovery.h"

#include <QDebug>
#include <QDir>

namespace ketravo {

MeetingRecovery::MeetingRecovery(LeftoverMeetings& leftovers, const RecordingFiles& files,
                                 NotesRepository& notes)
    : _leftovers(leftovers)
    , _files(files)
    , _notes(notes)
{}

QCoro::Task<int> MeetingRecovery::recover(QStringList ids)
{
    int recovered = 0;
    for (const QString& id : ids) {
        // Named after the meeting, so that an attempt cut off half-way is redone in place.
        const QString output =
            QDir(_files.directory())
                .filePath(QStringLiteral("rec_") + id.toLower() + QStringLiteral(".m4a"));
        // Marked before finish() can write to it. The identifier "AB12" gives "rec_ab12.m4a", the
        // same name on each attempt.
        _files.markUnsaved(output);
        std::chrono::milliseconds duration{0};
        try {
            duration = co_await _leftovers.finish(id, output);
        } catch (const std::exception& error) {
            qWarning().noquote() << QStringLiteral("[MeetingRecovery] cannot finish meeting %1: %2")
                                        .arg(id, QString::fromUtf8(error.what()));
            // Takes back the file reserved above; the meeting is not counted and the loop goes on
            // with the next.
            _files.discard(output);
            continue;
        }
        NewVoiceNote details;
        details.title = QStringLiteral("Recovered meeting");
        co_await _notes.createVoiceNote(output, QString(), duration, details);
        _files.markSaved(output);
        ++recovered;
        qDebug().noquote() << QStringLiteral("[MeetingRecovery] recovered meeting %1 (%2 ms)")
                                  .arg(id)
                                  .arg(duration.count());
    }
    co_return recovered;
}

} // namespace ketravo
