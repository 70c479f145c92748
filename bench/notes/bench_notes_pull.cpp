// Pull and merge of 1,000 server notes (ten pages of 100) from a private dev server,
// seeded through its test controls, into a database file in a temporary directory:
// first into an empty store, then into the same store again, which already holds
// every note (each is written again: the server copy wins over a synced row). Prints
// the total and per-note time of each, the median over several runs, the time the
// ten list requests alone take, and the database round trips per note.

#include "await_task.h"
#include "dev_server_process.h"
#include "median.h"
#include "memory_secure_store.h"
#include "memory_token_store.h"
#include "notes/notes_repository.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

using namespace ketravo;

using ketravo::bench::median;

namespace {

constexpr int noteCount = 1000;
constexpr int runs = 5;

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("default.info=false"));
    test::DevServerProcess server;
    server.control(QStringLiteral("/__test/reset"));
    const QJsonArray seeded =
        server
            .control(QStringLiteral("/__test/notes/seed"),
                     {{"email", test::DevServerProcess::demoEmail}, {"count", noteCount}})
            .toObject()
            .value(QStringLiteral("uids"))
            .toArray();
    test::MemoryTokenStore tokens;
    tokens.updateAccessToken(server.demoAccessToken(), std::nullopt);
    ApiClient client(AppConfig(AppEnvironment::localDev, server.baseUrl().toString()), tokens);
    HttpNotesApi api(client);
    SecureCloudAiPreferenceStore cloudAi(std::make_shared<test::MemorySecureStore>());

    std::vector<double> listOnly;
    std::vector<double> intoEmpty;
    std::vector<double> intoFull;
    double emptyTrips = 0;
    double fullTrips = 0;
    bool complete = true;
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
        test::awaitTask(repository.pullNotes(), std::chrono::minutes(5));
        intoEmpty.push_back(double(timer.nsecsElapsed()) / 1e6);
        emptyTrips = double(database.roundTrips() - trips) / noteCount;

        trips = database.roundTrips();
        timer.restart();
        test::awaitTask(repository.pullNotes(), std::chrono::minutes(5));
        intoFull.push_back(double(timer.nsecsElapsed()) / 1e6);
        fullTrips = double(database.roundTrips() - trips) / noteCount;

        complete = complete && test::awaitTask(database.count(Query<NotesTable>())) == noteCount;
        std::printf("run %d: list requests %.1f ms; pull into empty store %.1f ms; into full "
                    "store %.1f ms\n",
                    run + 1, listOnly.back(), intoEmpty.back(), intoFull.back());
    }
    std::printf("seeded notes: %lld\n", static_cast<long long>(seeded.size()));
    std::printf("the 10 list requests alone (median): %.1f ms\n", median(listOnly));
    std::printf("pull of %d notes into an empty store (median of %d): %.1f ms, %.3f ms per note\n",
                noteCount, runs, median(intoEmpty), median(intoEmpty) / noteCount);
    std::printf("pull of %d notes into a store holding them (median of %d): %.1f ms, %.3f ms per "
                "note\n",
                noteCount, runs, median(intoFull), median(intoFull) / noteCount);
    std::printf("database round trips per note: %.3f (empty), %.3f (full)\n", emptyTrips,
                fullTrips);
    return complete ? 0 : 1;
}
