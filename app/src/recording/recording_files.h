#pragma once
// Where recordings wait for their upload: "<data dir>/recordings/rec_<uuid>.m4a", never a
// temporary directory that a reboot empties. From its start until a note holds it, a
// recording has an empty "<file>.unsaved" beside it, so one left behind by a crash (or by a
// save that failed) is found at the next start. Files are removed once uploaded, and at
// once when the user cancels. File-system failures are logged, never raised.

#include <QString>
#include <QStringList>

namespace ketravo {

class RecordingFiles
{
public:
    explicit RecordingFiles(QString directory);

    // "<AppDataLocation>/recordings".
    static QString defaultDirectory();

    const QString& directory() const { return _directory; }
    bool contains(const QString& path) const;

    // A new "rec_<uuid>.m4a" path in the directory; nothing is created yet.
    QString newRecordingPath() const;

    void markUnsaved(const QString& path) const;
    // A note holds the recording now.
    void markSaved(const QString& path) const;
    // Removes the recording, its mark and the "<file>.partial" that a meeting's mix cut off
    // half-way left (the mix takes the recording's name only once complete). Paths outside
    // the directory are left alone.
    void discard(const QString& path) const;

    // The recordings still marked unsaved, oldest name first.
    QStringList unsavedRecordings() const;

private:
    static QString _markOf(const QString& path);

    QString _directory;
};

} // namespace ketravo
