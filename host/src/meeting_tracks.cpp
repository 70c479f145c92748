/*
 * Names, writes, finds and finally mixes the pair of track files that make up a meeting. Both
 * files of a pair share an id in their names, which is how a leftover microphone track is matched
 * with its system track. TrackFile writes a header once and then appends samples, so a file cut
 * short is still readable up to its end. finishMeetingTracks() turns a pair into the output file
 * and deletes the tracks only when that file is in place.
 */
#include "meeting_tracks.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUuid>
#include <QtEndian>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <ketravo/audio/meeting_mixdown.h>
#include <ketravo/audio/processing_error.h>
#include <stdexcept>
#include <unistd.h>
#include <vector>

namespace ketravo::host {

namespace {

// leftoverMeetingTracks() spells this suffix out in its own patterns, so a change here must be
// made there too.
const QString microphoneSuffix = QStringLiteral("-mic.au");
const QString systemSuffix = QStringLiteral("-system.au");

QString trackPath(const QString& directory, const QString& id, const QString& suffix)
{
    return QDir(directory).filePath(QStringLiteral("meeting-") + id + suffix);
}

// The AU header: magic, data offset, data size (all ones: unknown, read to the end
// of the file), encoding 6 (32-bit IEEE float), rate, channels; big-endian.
QByteArray auHeader()
{
    // Six 32-bit words make 24 bytes, which is also the data offset in the second word. That word
    // is stored as 00 00 00 18.
    QByteArray header(24, '\0');
    auto* words = reinterpret_cast<quint32*>(header.data());
    const quint32 values[] = {
        0x2e736e64u, 24u, 0xffffffffu, 6u, static_cast<quint32>(audio::meetingSampleRate), 1u};
    for (std::size_t i = 0; i < std::size(values); ++i) {
        words[i] = qToBigEndian(values[i]);
    }
    return header;
}

// write() may take only part of the data: if 1000 of 4096 bytes went out, the loop continues with
// the remaining 3096. A signal only causes a retry. On any other error errno is left for the
// caller to read.
bool writeAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

} // namespace

QString meetingRecordingsDirectory()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
        .filePath(QStringLiteral("recordings"));
}

MeetingTrackPair newMeetingTrackPair(const QString& directory)
{
    // Without braces the id has 36 characters, and upper case is what the pattern in
    // leftoverMeetingTracks() accepts. A lower-case id would never be found again. No file is
    // created here.
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    return {id, trackPath(directory, id, microphoneSuffix), trackPath(directory, id, systemSuffix)};
}

QList<MeetingTrackPair> leftoverMeetingTracks(const QString& directory)
{
    static const QRegularExpression name(QStringLiteral("^meeting-([0-9A-F-]{36})-mic\\.au$"));
    QList<MeetingTrackPair> pairs;
    // Sorting by time puts the newest first, so reversing it lists the oldest meeting first.
    const QFileInfoList files = QDir(directory).entryInfoList(
        {QStringLiteral("meeting-*-mic.au")}, QDir::Files, QDir::Time | QDir::Reversed);
    for (const QFileInfo& file : files) {
        const QRegularExpressionMatch match = name.match(file.fileName());
        // The wildcard is looser than the pattern: "meeting-abc-mic.au" passes the first and is
        // dropped here.
        if (!match.hasMatch()) {
            continue;
        }
        const QString id = match.captured(1);
        const QString system = trackPath(directory, id, systemSuffix);
        // A microphone track without its system track is left out, since finishing needs both.
        if (QFileInfo::exists(system)) {
            pairs.append({id, file.absoluteFilePath(), system});
        }
    }
    return pairs;
}

TrackFile::TrackFile(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    // An existing file is emptied, only the user may read or write a new one, and child processes
    // do not inherit the descriptor.
    _fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const QByteArray header = auHeader();
    if (_fd < 0 || !writeAll(_fd, header.constData(), static_cast<std::size_t>(header.size()))) {
        // The text is fetched before close(), which may change errno. The descriptor must be
        // closed here because the destructor does not run when a constructor throws.
        const std::string reason = std::strerror(errno);
        if (_fd >= 0) {
            ::close(_fd);
        }
        throw std::runtime_error(reason);
    }
}

TrackFile::~TrackFile()
{
    ::close(_fd);
}

void TrackFile::append(const float* samples, std::size_t count)
{
    std::vector<quint32> bigEndian(count);
    for (std::size_t i = 0; i < count; ++i) {
        quint32 bits;
        // Copies the float's bit pattern without converting its value, as the header promises: 1.0
        // is 0x3f800000 and is stored as 3f 80 00 00.
        std::memcpy(&bits, samples + i, sizeof bits);
        bigEndian[i] = qToBigEndian(bits);
    }
    writeAll(_fd, reinterpret_cast<const char*>(bigEndian.data()), count * sizeof(quint32));
}

// Throws when mixing or moving fails, with both tracks still in place for another try. The
// returned duration leaves out the final second of silence: a mix of 61000 ms reports 60000, and
// one shorter than a second reports 0.
FinishedMeeting finishMeetingTracks(const MeetingTrackPair& pair, const QString& output)
{
    const QString cleaned =
        QFileInfo(pair.microphone)
            .dir()
            .filePath(QStringLiteral("meeting-") + pair.id + QStringLiteral("-cleaned.wav"));
    audio::MeetingFiles files;
    files.tracks = {QFile::encodeName(pair.microphone).toStdString(),
                    QFile::encodeName(pair.system).toStdString()};
    files.cleaned = QFile::encodeName(cleaned).toStdString();
    // The output takes its name only when complete: a stop cut off half-way leaves no
    // file the app could mistake for the meeting, only the tracks to finish again.
    const QString partial = output + QStringLiteral(".partial");
    files.output = QFile::encodeName(partial).toStdString();
    audio::MixdownResult result;
    try {
        result = audio::mixdownMeeting(files);
    } catch (...) {
        // Any exception is passed on unchanged once the unfinished mix is gone.
        QFile::remove(partial);
        throw;
    }
    // QFile::rename() does not overwrite, so an older file has to go first. It is kept until the
    // new mix is complete.
    QFile::remove(output);
    if (!QFile::rename(partial, output)) {
        QFile::remove(partial);
        throw audio::ProcessingError(audio::ProcessingError::Code::mixdownFailed,
                                     "cannot move the mix to its path");
    }
    // The tracks are the only source for another attempt, so they go only after the rename has
    // succeeded.
    QFile::remove(pair.microphone);
    QFile::remove(pair.system);
    QFile::remove(cleaned);
    // The mix ends with one second of silence after the longer track.
    return {output, std::max<std::int64_t>(result.durationMs - 1000, 0), result.sizeBytes};
}

} // namespace ketravo::host
