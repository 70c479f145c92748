/*
 * Finds meeting recordings whose separate tracks were left on disk and turns each into its
 * finished file. The search returns the ids of recordings that still have both tracks, and an id
 * from it is what the finishing step needs to rebuild the paths. The mix runs on a worker thread
 * and is written under a temporary name first. The tracks are deleted only after the result has
 * its final name, so a failed attempt can be repeated.
 */
#include "platform/linux/leftover_meeting_tracks.h"

#include "ketravo/audio/meeting_mixdown.h"
#include "platform/linux/worker_thread.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <stdexcept>

namespace ketravo {

namespace {

QString trackPath(const QString& directory, const QString& id, const QString& suffix)
{
    return QDir(directory).filePath(QStringLiteral("meeting-") + id + suffix);
}

std::string nativePath(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

} // namespace

LeftoverMeetingTracks::LeftoverMeetingTracks(QString directory)
    : _directory(std::move(directory))
{}

QStringList LeftoverMeetingTracks::find() const
{
    // The file pattern below accepts any text in the middle; this narrows it to 36 upper-case
    // hexadecimal digits or hyphens and captures them as the id.
    static const QRegularExpression name(QStringLiteral("^meeting-([0-9A-F-]{36})-mic\\.au$"));
    QStringList ids;
    // Sorting by time puts the newest first, so reversing it yields the oldest recording first.
    const QFileInfoList microphones = QDir(_directory)
                                          .entryInfoList({QStringLiteral("meeting-*-mic.au")},
                                                         QDir::Files, QDir::Time | QDir::Reversed);
    for (const QFileInfo& microphone : microphones) {
        const QRegularExpressionMatch match = name.match(microphone.fileName());
        if (match.hasMatch() && QFileInfo::exists(trackPath(_directory, match.captured(1),
                                                            QStringLiteral("-system.au")))) {
            ids.append(match.captured(1));
        }
    }
    return ids;
}

QCoro::Task<std::chrono::milliseconds> LeftoverMeetingTracks::finish(QString id, QString output)
{
    const QString microphone = trackPath(_directory, id, QStringLiteral("-mic.au"));
    const QString system = trackPath(_directory, id, QStringLiteral("-system.au"));
    const QString cleaned = trackPath(_directory, id, QStringLiteral("-cleaned.wav"));
    const QString partial = output + QStringLiteral(".partial");
    // Named, not a temporary in the co_await: GCC 12 destroys such temporaries twice.
    std::function<std::chrono::milliseconds()> work = [=] {
        // The lambda holds copies of the paths and uses no member, so the work does not depend on
        // this object while it runs on the other thread.
        audio::MeetingFiles files;
        files.tracks = {nativePath(microphone), nativePath(system)};
        files.cleaned = nativePath(cleaned);
        files.output = nativePath(partial);
        audio::MixdownResult result;
        try {
            result = audio::mixdownMeeting(files);
        } catch (...) {
            // Only the files of this attempt are removed; both tracks stay, and find() lists the
            // recording again.
            QFile::remove(partial);
            QFile::remove(cleaned);
            throw;
        }
        // QFile::rename() does not replace an existing file, so an earlier output has to go first.
        QFile::remove(output);
        if (!QFile::rename(partial, output)) {
            QFile::remove(partial);
            throw std::runtime_error("cannot move the finished meeting to " + nativePath(output));
        }
        QFile::remove(microphone);
        QFile::remove(system);
        QFile::remove(cleaned);
        // The mix ends with one second of silence after the longer track.
        return std::chrono::milliseconds(std::max<std::int64_t>(result.durationMs - 1000, 0));
    };
    // Gives the length without the closing silence: a mix of 61000 ms is reported as 60000, and
    // one shorter than a second as 0.
    co_return co_await onWorkerThread<std::chrono::milliseconds>(std::move(work));
}

} // namespace ketravo
