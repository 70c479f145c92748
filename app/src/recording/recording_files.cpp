/*
 * Names, marks, lists and deletes the recordings of one directory, whose cleaned path is the
 * object's only state. Whether a recording is unsaved is kept on disk alone, as a file named after
 * the recording plus a suffix, so it outlives the process. Marking, unmarking, discarding and
 * listing must therefore agree on that suffix.
 */
#include "recording/recording_files.h"

#include "recording/recording_log.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUuid>

namespace ketravo {

namespace {

const QString unsavedSuffix = QStringLiteral(".unsaved");

} // namespace

RecordingFiles::RecordingFiles(QString directory)
    : _directory(QDir::cleanPath(directory))
{}

QString RecordingFiles::defaultDirectory()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
        .filePath(QStringLiteral("recordings"));
}

bool RecordingFiles::contains(const QString& path) const
{
    // Only direct children count: "<directory>/sub/rec_1.m4a" is refused. The directory has to be
    // absolute for a match.
    return QFileInfo(path).absolutePath() == _directory;
}

QString RecordingFiles::newRecordingPath() const
{
    return _directory + QStringLiteral("/rec_") +
           QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".m4a");
}

void RecordingFiles::markUnsaved(const QString& path) const
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath())) {
        qCWarning(recordingFilesLog).noquote()
            << QStringLiteral("[RecordingFiles] cannot create ") + QFileInfo(path).absolutePath();
        return;
    }
    // Opening for writing creates the empty file; nothing needs to be written.
    QFile mark(_markOf(path));
    if (!mark.open(QIODevice::WriteOnly)) {
        qCWarning(recordingFilesLog).noquote()
            << QStringLiteral("[RecordingFiles] cannot mark %1: %2").arg(path, mark.errorString());
    }
}

void RecordingFiles::markSaved(const QString& path) const
{
    QFile::remove(_markOf(path));
}

void RecordingFiles::discard(const QString& path) const
{
    if (path.isEmpty() || !contains(path)) {
        return;
    }
    QFile::remove(path);
    QFile::remove(path + QStringLiteral(".partial"));
    // Last, so that a discard cut short leaves a mark for the next start.
    QFile::remove(_markOf(path));
}

QStringList RecordingFiles::unsavedRecordings() const
{
    const QDir directory(_directory);
    QStringList recordings;
    // Goes by the marks, so one whose recording is missing is listed too.
    const QStringList marks =
        directory.entryList({QStringLiteral("rec_*.m4a") + unsavedSuffix}, QDir::Files, QDir::Name);
    for (const QString& mark : marks) {
        recordings.append(directory.filePath(mark.chopped(unsavedSuffix.size())));
    }
    return recordings;
}

QString RecordingFiles::_markOf(const QString& path)
{
    return path + unsavedSuffix;
}

} // namespace ketravo
