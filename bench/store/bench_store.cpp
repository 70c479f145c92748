// The local store under load, on a file in the temporary directory:
//  - 10,000 note inserts, one by one and in one transaction (rows/s);
//  - reading the 10,000 active notes, newest first, into Note records, against a plain
//    SQLite C API loop filling the same records in this process (must stay within 1.3x);
//  - the delay from a write to its change notification on the UI thread.
// Both reads decode the date-times as UTC, and neither tunes the allocator: the app does
// not. Exits with 1 when the 1.3x bound does not hold.

#include "data/app_database.h"
#include "median.h"
#include "targets.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <sqlite3.h>
#include <stdexcept>

using namespace ketravo;

using ketravo::bench::median;

namespace {

constexpr int noteCount = 10'000;
// One deleted note for every ten active ones. compareReads marks every eleventh row as deleted, so
// changing either count means changing its i % 11 test too, or its row count checks fail.
constexpr int deletedNoteCount = 1'000;
constexpr int readRounds = 15;
constexpr int notificationRounds = 1'000;
constexpr double readBound = 1.3;

// Makes a blocking call out of a coroutine: a small wrapper coroutine awaits the task and leaves
// its value or exception in this function's locals, while the loop below keeps the event loop
// running until done is set. The references handed to the wrapper stay valid because this function
// does not return before then.
template <typename T> T wait(QCoro::Task<T> task)
{
    std::optional<T> result;
    std::exception_ptr error;
    bool done = false;
    // Everything comes in as a parameter and nothing is captured: the lambda object is gone at the
    // end of this statement, while a suspended coroutine keeps its own copies of its parameters.
    [](QCoro::Task<T> task, std::optional<T>& result, std::exception_ptr& error,
       bool& done) -> QCoro::Task<void> {
        try {
            result.emplace(co_await std::move(task));
        } catch (...) {
            error = std::current_exception();
        }
        // Set after the try block, so that a task that throws ends the wait as well.
        done = true;
    }(std::move(task), result, error, done);
    // A task that finished without suspending skips the loop. Otherwise each pass sleeps until an
    // event arrives, so this must run on the thread whose event loop resumes the task.
    while (!done) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    // Has to come before the dereference below: after a failure, result is empty.
    if (error) {
        std::rethrow_exception(error);
    }
    return std::move(*result);
}

// std::optional<void> does not exist, so a task without a value is wrapped in one that returns
// true and goes through the template above. An exception from the inner task passes through
// co_await and is rethrown there.
void wait(QCoro::Task<void> task)
{
    wait([](QCoro::Task<void> task) -> QCoro::Task<bool> {
        co_await std::move(task);
        co_return true;
    }(std::move(task)));
}

// Builds the same note for the same arguments. The index is padded to six digits, so 42 becomes
// note-000042; notificationDelays relies on this form to find its row. Every third note has audio
// and a duration, which gives the readers both NULL and set values. updatedAt is in seconds since
// the epoch.
NotesCompanion sampleNote(int index, qint64 updatedAt)
{
    const QString body = QStringLiteral("Talked through the release plan, item %1: owners, dates "
                                        "and the open risks for the next milestone.")
                             .arg(index);
    return NotesCompanion::insert(
        QStringLiteral("note-%1").arg(index, 6, 10, QLatin1Char('0')), NoteSyncState::synced,
        {.remoteUid = QStringLiteral("srv-%1").arg(index),
         .title = QStringLiteral("Weekly sync %1").arg(index),
         .content = QStringLiteral("<p>%1</p>").arg(body),
         .bodyText = body,
         .summary = QStringLiteral("Plan agreed; two risks open."),
         .status = QStringLiteral("ready"),
         .hasAudio = index % 3 == 0,
         .audioDurationSeconds = index % 3 == 0 ? std::optional(62.5) : std::nullopt,
         .recordedAt = QDateTime::fromSecsSinceEpoch(updatedAt - 60),
         .createdAt = QDateTime::fromSecsSinceEpoch(updatedAt - 60),
         .updatedAt = QDateTime::fromSecsSinceEpoch(updatedAt)});
}

// Holds only for a time in which exactly noteCount rows were written: 2,000,000,000 ns gives
// 10,000 / 2 = 5,000 rows/s.
double rowsPerSecond(qint64 nanoseconds)
{
    return noteCount / (double(nanoseconds) / 1e9);
}

// Waits for each insert before starting the next, so the figure includes a full trip through the
// event loop for every row.
double insertOneByOne(const QString& path)
{
    AppDatabase database(path);
    // A query before the clock starts, so that opening and creating the file is not timed.
    wait(database.count(Query<NotesTable>()));
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < noteCount; ++i) {
        wait(database.insert(sampleNote(i, 1'700'000'000 + i)));
    }
    return rowsPerSecond(timer.nsecsElapsed());
}

double insertInOneTransaction(const QString& path)
{
    AppDatabase database(path);
    wait(database.count(Query<NotesTable>()));
    // The rows are built ahead of the timer, then moved into the callback, which owns them while
    // the transaction runs.
    std::vector<NotesCompanion> notes;
    for (int i = 0; i < noteCount; ++i) {
        notes.push_back(sampleNote(i, 1'700'000'000 + i));
    }
    QElapsedTimer timer;
    timer.start();
    wait(database.transaction([notes = std::move(notes)](DatabaseSession& session) {
        for (const NotesCompanion& note : notes) {
            session.insert(note);
        }
    }));
    return rowsPerSecond(timer.nsecsElapsed());
}

// The plain loop: the same statement and the same conversions, written out by hand.
class PlainReader
{
public:
    // Opens read-only and does not create the file, so it must already exist; compareReads fills
    // the store first.
    explicit PlainReader(const QString& path)
    {
        if (sqlite3_open_v2(path.toUtf8().constData(), &_db, SQLITE_OPEN_READONLY, nullptr) !=
            SQLITE_OK) {
            throw std::runtime_error("cannot open the file");
        }
    }
    ~PlainReader() { sqlite3_close_v2(_db); }

    // Columns are read by position, 0 for id to 30 for sync_state. A column added to or moved in
    // the SELECT list shifts the numbers of those after it.
    std::vector<Note> activeNotes()
    {
        const QByteArray sql =
            "SELECT id, remote_uid, title, content, body_text, summary, transcript, "
            "action_items_json, key_topics_json, status, notebook_uid, notebook_name, "
            "has_audio, has_audio_file, audio_url, audio_deleted_at, transcript_cues_json, "
            "transcript_cues_playable, audio_retention_enabled, local_audio_path, "
            "transcription_provider, template_slug, language, audio_duration_seconds, "
            "error_message, recorded_at, created_at, updated_at, deleted_at, pinned, sync_state "
            "FROM notes WHERE deleted_at IS NULL ORDER BY updated_at DESC";
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(_db, sql.constData(), int(sql.size()), &s, nullptr);
        std::vector<Note> notes;
        while (sqlite3_step(s) == SQLITE_ROW) {
            Note n;
            n.id = text(s, 0);
            n.remoteUid = optionalText(s, 1);
            n.title = optionalText(s, 2);
            n.content = text(s, 3);
            n.bodyText = text(s, 4);
            n.summary = optionalText(s, 5);
            n.transcript = optionalText(s, 6);
            n.actionItemsJson = text(s, 7);
            n.keyTopicsJson = text(s, 8);
            n.status = text(s, 9);
            n.notebookUid = optionalText(s, 10);
            n.notebookName = optionalText(s, 11);
            n.hasAudio = sqlite3_column_int64(s, 12) != 0;
            n.hasAudioFile = sqlite3_column_int64(s, 13) != 0;
            n.audioUrl = optionalText(s, 14);
            n.audioDeletedAt = optionalTime(s, 15);
            n.transcriptCuesJson = text(s, 16);
            n.transcriptCuesPlayable = sqlite3_column_int64(s, 17) != 0;
            n.audioRetentionEnabled = sqlite3_column_int64(s, 18) != 0;
            n.localAudioPath = optionalText(s, 19);
            n.transcriptionProvider = optionalText(s, 20);
            n.templateSlug = optionalText(s, 21);
            n.language = optionalText(s, 22);
            // sqlite3_column_double returns 0 for NULL, so the type is checked first to keep "no
            // duration" apart from a duration of zero.
            if (sqlite3_column_type(s, 23) != SQLITE_NULL) {
                n.audioDurationSeconds = sqlite3_column_double(s, 23);
            }
            n.errorMessage = optionalText(s, 24);
            n.recordedAt = optionalTime(s, 25);
            n.createdAt = QDateTime::fromSecsSinceEpoch(sqlite3_column_int64(s, 26), Qt::UTC);
            n.updatedAt = QDateTime::fromSecsSinceEpoch(sqlite3_column_int64(s, 27), Qt::UTC);
            n.deletedAt = optionalTime(s, 28);
            n.pinned = sqlite3_column_int64(s, 29) != 0;
            // These bytes belong to SQLite and last only until the next step, so the name is
            // turned into the enum value at once. The name must be one that NoteSyncState knows;
            // compareReads stores only synced.
            const auto* state = reinterpret_cast<const char*>(sqlite3_column_text(s, 30));
            n.syncState = *enumFromName<NoteSyncState>(
                std::string_view(state, std::size_t(sqlite3_column_bytes(s, 30))));
            notes.push_back(std::move(n));
        }
        sqlite3_finalize(s);
        return notes;
    }

private:
    static QString text(sqlite3_stmt* s, int column)
    {
        // The text is fetched before its length, so that the length counts UTF-8 bytes. fromUtf8
        // copies them, which lets the string outlive the row.
        const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(s, column));
        return QString::fromUtf8(data, sqlite3_column_bytes(s, column));
    }
    static std::optional<QString> optionalText(sqlite3_stmt* s, int column)
    {
        // Keeps NULL apart from an empty string. The type is asked for before the value is read,
        // as SQLite leaves it undefined after a conversion.
        if (sqlite3_column_type(s, column) == SQLITE_NULL) {
            return std::nullopt;
        }
        return text(s, column);
    }
    static std::optional<QDateTime> optionalTime(sqlite3_stmt* s, int column)
    {
        if (sqlite3_column_type(s, column) == SQLITE_NULL) {
            return std::nullopt;
        }
        return QDateTime::fromSecsSinceEpoch(sqlite3_column_int64(s, column), Qt::UTC);
    }

    sqlite3* _db = nullptr;
};

// Takes a copy, so sorting leaves the caller's order alone. For 1,000 values the index is 990, the
// 991st smallest. The list must not be empty.
double percentile99(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, values.size() * 99 / 100)];
}

struct ReadFigures
{
    double oursMs;
    double plainMs;
};

// Fills a store, checks that both readers return equal records in the same order, and only then
// times them. That check also gives each reader one untimed run.
ReadFigures compareReads(const QString& path)
{
    AppDatabase database(path);
    wait(database.transaction([](DatabaseSession& session) {
        for (int i = 0; i < noteCount + deletedNoteCount; ++i) {
            // Scatters the times so that the newest-first sort has work to do: row 1 gets offset
            // 7,919, row 13 gets 102,947 % 100,000 = 2,947. As 7,919 shares no factor with
            // 100,000, no two of these rows get the same time, and the order has no ties.
            NotesCompanion note = sampleNote(i, 1'700'000'000 + (i * 7919) % 100'000);
            // Rows 10, 21, 32 and so on: 1,000 of the 11,000, which leaves exactly noteCount
            // active.
            if (i % 11 == 10) {
                note.deletedAt = QDateTime::fromSecsSinceEpoch(1'700'200'000);
            }
            session.insert(note);
        }
    }));
    const auto active = Query<NotesTable>()
                            .where(NotesTable::deletedAt.isNull())
                            .orderBy(NotesTable::updatedAt, SortOrder::descending);
    PlainReader plain(path);

    if (wait(database.select(active)) != plain.activeNotes()) {
        throw std::runtime_error("the two reads disagree");
    }
    const auto timeOurs = [&] {
        QElapsedTimer timer;
        timer.start();
        // The temporary vector is destroyed at the end of this statement, so freeing the records
        // is timed too, here and in timePlain alike.
        const std::size_t rows = wait(database.select(active)).size();
        const double ms = timer.nsecsElapsed() / 1e6;
        return rows == std::size_t(noteCount) ? ms : throw std::runtime_error("wrong row count");
    };
    const auto timePlain = [&] {
        QElapsedTimer timer;
        timer.start();
        const std::size_t rows = plain.activeNotes().size();
        const double ms = timer.nsecsElapsed() / 1e6;
        return rows == std::size_t(noteCount) ? ms : throw std::runtime_error("wrong row count");
    };
    std::vector<double> ours;
    std::vector<double> plainTimes;
    // Alternating which goes first, so that neither always runs on a warmed-up heap.
    for (int round = 0; round < readRounds; ++round) {
        if (round % 2 == 0) {
            ours.push_back(timeOurs());
            plainTimes.push_back(timePlain());
        } else {
            plainTimes.push_back(timePlain());
            ours.push_back(timeOurs());
        }
    }
    return {median(ours), median(plainTimes)};
}

// Measures from the call to update until tablesChanged arrives, one write at a time.
std::vector<double> notificationDelays(const QString& path)
{
    AppDatabase database(path);
    wait(database.insert(sampleNote(0, 1'700'000'000)));
    QElapsedTimer clock;
    clock.start();
    // Minus one means "not notified yet"; the clock never gives a negative time.
    qint64 notifiedAt = -1;
    QObject::connect(&database, &AppDatabase::tablesChanged,
                     [&](TableSet) { notifiedAt = clock.nsecsElapsed(); });

    std::vector<double> delays;
    for (int i = 0; i < notificationRounds; ++i) {
        // Reset before the write starts, or the loop below would end at once on the previous
        // round's time.
        notifiedAt = -1;
        const qint64 start = clock.nsecsElapsed();
        // The task is kept and awaited only after the delay is taken, so the figure ends at the
        // notification. Awaiting it then brings out any error and finishes this write before the
        // next one. pinned alternates between true and false.
        auto write =
            database.update(NotesTable::id == "note-000000", NotesCompanion{.pinned = i % 2 == 0});
        while (notifiedAt < 0) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        delays.push_back((notifiedAt - start) / 1e6);
        wait(std::move(write));
    }
    return delays;
}

} // namespace

int main(int argc, char** argv)
{
    // Has to exist before the first wait, which runs the event loop.
    QCoreApplication app(argc, argv);
    QTemporaryDir directory;
    if (!directory.isValid()) {
        std::fprintf(stderr, "cannot create a temporary directory\n");
        return 2;
    }
    // Each measurement gets a file of its own, so none starts with rows left by another.
    const auto file = [&](const char* name) { return directory.filePath(QLatin1String(name)); };

    std::printf("store benchmark, files in %s\n", qPrintable(directory.path()));
    std::printf("inserts, one by one:         %10.0f rows/s\n", insertOneByOne(file("one.sqlite")));
    std::printf("inserts, one transaction:    %10.0f rows/s\n",
                insertInOneTransaction(file("batch.sqlite")));

    const ReadFigures reads = compareReads(file("read.sqlite"));
    // A ratio of two medians from the same run: 12 ms against 10 ms gives 1.2. It is the only
    // figure here held against a target; the others are just printed.
    const double ratio = reads.oursMs / reads.plainMs;
    std::printf("read %d active notes:     %8.2f ms (plain C API loop %.2f ms)\n", noteCount,
                reads.oursMs, reads.plainMs);
    ketravo::bench::Targets targets;
    targets.atMost("read time against the plain C API loop", ratio, readBound, "x");

    const std::vector<double> delays = notificationDelays(file("notify.sqlite"));
    std::printf("write to notification:       median %.3f ms, p99 %.3f ms (%d writes)\n",
                median(delays), percentile99(delays), notificationRounds);
    return targets.exitCode();
}
