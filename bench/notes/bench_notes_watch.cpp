// The watchActiveNotes emission after one edit (updateNote of one note's content and
// title), with 1,000, 10,000, 50,000 and 100,000 notes in the table of a database file in
// a temporary directory: the time from the call to the listener receiving the list that
// holds the edited note with its new content. Prints, per scale, the first edits after
// subscribing, the median and the slowest edit, and what the stream's query alone costs.
// The target: every edit within one frame (16 ms) at 100,000 notes, the first included.

#include "await_task.h"
#include "median.h"
#include "memory_secure_store.h"
#include "memory_token_store.h"
#include "notes/notes_repository.h"
#include "targets.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

using namespace ketravo;

using ketravo::bench::median;

namespace {

constexpr int scales[] = {1000, 10000, 50000, 100000};
constexpr int runs = 15;
constexpr double frameMs = 16.0;

void insertNotes(AppDatabase& database, int noteCount)
{
    const QDateTime start = QDateTime::currentDateTime().addDays(-30);
    test::awaitTask(database.transaction([start, noteCount](DatabaseSession& session) {
        for (int i = 0; i < noteCount; ++i) {
            const QString words =
                QStringLiteral("Meeting notes number %1 with a few lines of ordinary text, "
                               "action items and a summary line.")
                    .arg(i);
            NotesCompanion values = NotesCompanion::insert(
                QStringLiteral("note-%1").arg(i), NoteSyncState::synced,
                {.remoteUid = std::optional(QStringLiteral("remote-%1").arg(i)),
                 .title = std::optional(QStringLiteral("Note %1").arg(i)),
                 .content = QStringLiteral("<p>%1</p><p>%1</p>").arg(words),
                 .bodyText = words + QLatin1Char(' ') + words,
                 .summary = std::optional(words),
                 .actionItemsJson = QStringLiteral(R"(["Follow up","Send the deck"])"),
                 .createdAt = start.addSecs(i),
                 .updatedAt = start.addSecs(i)});
            session.insert(values);
        }
    }));
}

// The slowest edit at this scale, the first ones after subscribing included.
std::optional<double> measure(int noteCount)
{
    QTemporaryDir directory;
    AppDatabase database(directory.filePath(QStringLiteral("ketravo.sqlite")));
    insertNotes(database, noteCount);
    JobQueue queue(database, 5);
    test::MemoryTokenStore tokens;
    // Nothing is sent: the pushes are only queued.
    ApiClient client(AppConfig(AppEnvironment::localDev, QStringLiteral("http://127.0.0.1:9")),
                     tokens);
    HttpNotesApi api(client);
    SecureCloudAiPreferenceStore cloudAi(std::make_shared<test::MemorySecureStore>());
    NotesRepository repository(api, cloudAi, database, queue);

    const auto active = repository.watchActiveNotes();
    QObject subscriber;
    QString expectedId;
    QString expectedContent;
    bool delivered = false;
    qint64 deliveredNs = 0;
    std::size_t firstSize = 0;
    QElapsedTimer timer;
    active->subscribe(&subscriber, [&](const RowList<Note>& notes) {
        firstSize = notes.size();
        if (!delivered && std::any_of(notes.begin(), notes.end(), [&](const Note& note) {
                return note.id == expectedId && note.content == expectedContent;
            })) {
            delivered = true;
            deliveredNs = timer.nsecsElapsed();
        }
    });
    while (firstSize != std::size_t(noteCount)) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }

    std::vector<double> emissions;
    for (int run = 0; run < runs; ++run) {
        expectedId = QStringLiteral("note-%1").arg((run * 997) % noteCount);
        expectedContent = QStringLiteral("<p>Edited in run %1</p>").arg(run);
        delivered = false;
        timer.start();
        test::awaitTask(
            repository.updateNote(expectedId, {.title = QStringLiteral("Edited %1").arg(run),
                                               .content = expectedContent}));
        while (!delivered) {
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents,
                                            5);
        }
        emissions.push_back(double(deliveredNs) / 1e6);
    }
    // What one reload of the stream costs by itself: the query and the rows it reads.
    const Query<NotesTable> activeQuery =
        Query<NotesTable>()
            .where(NotesTable::deletedAt.isNull())
            .orderBy(NotesTable::updatedAt, SortOrder::descending);
    std::vector<double> queries;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer queryTimer;
        queryTimer.start();
        const std::vector<Note> rows = test::awaitTask(database.select(activeQuery));
        queries.push_back(double(queryTimer.nsecsElapsed()) / 1e6);
        if (rows.size() != std::size_t(noteCount)) {
            return std::nullopt;
        }
    }
    const double slowest = *std::max_element(emissions.begin(), emissions.end());
    std::printf("%6d notes: first edits %.1f / %.1f / %.1f ms, median %.1f ms, slowest %.1f ms "
                "over %d edits; the stream's query alone %.1f ms\n",
                noteCount, emissions[0], emissions[1], emissions[2], median(emissions), slowest,
                runs, median(queries));
    std::fflush(stdout);
    return slowest;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*.info=false"));
    std::optional<double> slowest;
    for (const int noteCount : scales) {
        slowest = measure(noteCount);
        if (!slowest) {
            std::printf("the stream's query did not read every note\n");
            return 1;
        }
    }
    ketravo::bench::Targets targets;
    targets.atMost("slowest emission after one edit at 100000 notes", *slowest, frameMs, "ms");
    return targets.exitCode();
}
