// Pull and merge of 1,000, 10,000 and 20,000 server notes (pages of 100) from a private
// dev server, seeded through its test controls, into a database file in a temporary
// directory: first into an empty store, then into the same store again, which already
// holds every note (each is written again: the server copy wins over a synced row).
// Prints, per scale, the total and per-note time of each (medians over several runs),
// the time the list requests alone take, and the database round trips per note; the
// targets are 10,000 notes into an empty store within 2 s and a per-note cost that stays
// flat from 1,000 to 10,000.

#include "await_task.h"
#include "dev_server_process.h"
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
#include <vector>

using namespace ketravo;

using ketravo::bench::median;

namespace {

constexpr int scales[] = {1000, 10000, 20000};
constexpr int seedPart = 500;
constexpr double emptyStoreTargetMs = 2000;
constexpr double flatFactor = 1.5;

struct Figures
{
    double intoEmptyMs = 0;
    double intoFullMs = 0;
    bool complete = true;
};

Figures measure(test::DevServerProcess& server, HttpNotesApi& api,
                SecureCloudAiPreferenceStore& cloudAi, int noteCount, int& seeded)
{
    // The scales grow, so each one adds to the notes already seeded; in parts, since the
    // dev server stores every note it adds and the control request has a time limit.
    while (seeded < noteCount) {
        const int part = std::min(seedPart, noteCount - seeded);
        server.control(QStringLiteral("/__test/notes/seed"),
                       {{"email", test::DevServerProcess::demoEmail}, {"count", part}});
        seeded += part;
    }
    const int runs = noteCount <= 10000 ? 5 : 3;
    std::vector<double> listOnly;
    std::vector<double> intoEmpty;
    std::vector<double> intoFull;
    double emptyTrips = 0;
    double fullTrips = 0;
    Figures figures;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        for (int offset = 0; offset < noteCount; offset += HttpNotesApi::pageSize) {
            test::awaitTask(api.list(offset));
        }
        listOnly.push_back(double(timer.nsecsElapsed()) / 1e6);

        QTemporaryDir directory;
        AppDatabase database(directory.filePath(QStringLiteral("ketravo.sqlite")));
        test::awaitTask(database.count(Query<NotesTable>())); // opens and creates the file
        JobQueue queue(database, 5);
        NotesRepository repository(api, cloudAi, database, queue);

        quint64 trips = database.roundTrips();
        timer.restart();
        test::awaitTask(repository.pullNotes(), std::chrono::minutes(10));
        intoEmpty.push_back(double(timer.nsecsElapsed()) / 1e6);
        emptyTrips = double(database.roundTrips() - trips) / noteCount;

        trips = database.roundTrips();
        timer.restart();
        test::awaitTask(repository.pullNotes(), std::chrono::minutes(10));
        intoFull.push_back(double(timer.nsecsElapsed()) / 1e6);
        fullTrips = double(database.roundTrips() - trips) / noteCount;

        figures.complete =
            figures.complete && test::awaitTask(database.count(Query<NotesTable>())) == noteCount;
    }
    figures.intoEmptyMs = median(intoEmpty);
    figures.intoFullMs = median(intoFull);
    std::printf("%6d notes: list requests alone %7.1f ms; pull into an empty store %8.1f ms "
                "(%.3f ms per note); into a store holding them %8.1f ms (%.3f ms per note); "
                "round trips per note %.3f / %.3f; median of %d\n",
                noteCount, median(listOnly), figures.intoEmptyMs, figures.intoEmptyMs / noteCount,
                figures.intoFullMs, figures.intoFullMs / noteCount, emptyTrips, fullTrips, runs);
    std::fflush(stdout);
    return figures;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*.info=false"));
    test::DevServerProcess server;
    test::MemoryTokenStore tokens;
    tokens.updateAccessToken(server.demoAccessToken(), std::nullopt);
    ApiClient client(AppConfig(AppEnvironment::localDev, server.baseUrl().toString()), tokens);
    HttpNotesApi api(client);
    SecureCloudAiPreferenceStore cloudAi(std::make_shared<test::MemorySecureStore>());

    server.control(QStringLiteral("/__test/reset"));
    int seeded = 0;
    std::vector<Figures> curve;
    bool complete = true;
    for (const int noteCount : scales) {
        curve.push_back(measure(server, api, cloudAi, noteCount, seeded));
        complete = complete && curve.back().complete;
    }
    if (!complete) {
        std::printf("a pull did not store every seeded note\n");
    }
    const auto perNote = [](double ms, int count) { return ms / count; };
    ketravo::bench::Targets targets;
    targets.atMost("pull of 10000 notes into an empty store", curve[1].intoEmptyMs,
                   emptyStoreTargetMs, "ms");
    targets.flat("per-note cost into an empty store, 10000 against 1000",
                 perNote(curve[0].intoEmptyMs, scales[0]), perNote(curve[1].intoEmptyMs, scales[1]),
                 flatFactor);
    targets.flat("per-note cost into a full store, 10000 against 1000",
                 perNote(curve[0].intoFullMs, scales[0]), perNote(curve[1].intoFullMs, scales[1]),
                 flatFactor);
    return complete ? targets.exitCode() : 1;
}
