// Event latency over loopback: from the moment a change is made on the dev server
// (a published note event, the same call the notes routes make) to the moment the
// realtime stream calls the notes repository. 1,000 events one after another over
// one open stream; median and 99th percentile, neither with a target yet.

#include "api/api_client.h"
#include "await_task.h"
#include "dev_server_process.h"
#include "memory_token_store.h"
#include "spin_until.h"
#include "sync/realtime_sync.h"
#include "sync/server_event_target.h"
#include "targets.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <algorithm>
#include <cstdio>
#include <vector>

using namespace ketravo;
using ketravo::test::spinUntil;

namespace {

constexpr int events = 1000;
// These first rounds run exactly like the measured ones but are not recorded, so 1,020 changes are
// published for 1,000 latencies.
constexpr int warmUp = 20;

// Takes the place of a repository at the end of the stream and only notes when it was called. It
// reads the clock that main reads when it publishes, so the two readings share one origin and can
// be subtracted. The clock is held by reference and must outlive this object.
class ArrivalClock : public ServerEventTarget
{
public:
    explicit ArrivalClock(const QElapsedTimer& clock)
        : _clock(clock)
    {}

    QCoro::Task<void> adoptServerEvent(QString, std::optional<Json>) override
    {
        arrivals.push_back(_clock.nsecsElapsed());
        co_return;
    }
    QCoro::Task<void> removeServerDeleted(QString) override { co_return; }

    std::vector<qint64> arrivals;

private:
    const QElapsedTimer& _clock;
};

// Sorts its own copy and takes the rank at or below the fraction, without interpolating: of 1,000
// values, 0.5 gives index 499 (from 499.5) and 0.99 gives index 989 (from 989.01). The values must
// not be empty, since size() - 1 would wrap around.
double percentile(std::vector<double> values, double fraction)
{
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1));
    return values[index];
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // One log line per event would be most of what is measured.
    QLoggingCategory::setFilterRules(QStringLiteral("*.info=false"));
    test::DevServerProcess server;
    const AppConfig config(AppEnvironment::localDev, server.baseUrl().toString());
    test::MemoryTokenStore tokens;
    ApiClient client(config, tokens);
    test::awaitTask(tokens.save({server.demoAccessToken(), QString(), std::nullopt}));

    QElapsedTimer clock;
    clock.start();
    ArrivalClock notes(clock);
    ArrivalClock tasks(clock);
    RealtimeSync realtime(client.authenticated(), notes, tasks);
    realtime.start();
    // A line that starts with a colon is a comment in an event stream, so the probe dispatches no
    // event. It is posted again until the server's answer counts an open stream; a change
    // published earlier could have no stream to travel on.
    const Json probe{{"email", test::DevServerProcess::demoEmail}, {"raw", ": probe\n\n"}};
    if (!spinUntil([&] {
            const Json reached = test::awaitTask(client.plain().post("/__test/events", probe))
                                     .body.json()["data"]["streams"];
            return reached.get<int>() > 0;
        })) {
        std::fprintf(stderr, "the event stream did not open\n");
        return 1;
    }

    std::vector<double> latenciesMs;
    for (int i = 0; i < warmUp + events; ++i) {
        const Json change{{"email", test::DevServerProcess::demoEmail},
                          {"type", "note.updated"},
                          {"uid", "note-" + std::to_string(i)},
                          {"payload", {{"title", "Plan"}, {"version", i}}}};
        // Both readings come before the request, so the arrival shows as growth past this count
        // and the latency includes the request's way to the server.
        const std::size_t before = notes.arrivals.size();
        const qint64 madeAt = clock.nsecsElapsed();
        auto published = client.plain().post("/__test/publish", change);
        if (!spinUntil([&] { return notes.arrivals.size() > before; })) {
            std::fprintf(stderr, "event %d did not arrive\n", i);
            return 1;
        }
        // Awaited only after the arrival, so the wait for the event does not depend on the
        // response, yet the request is finished before the next round starts.
        test::awaitTask(std::move(published));
        if (i >= warmUp) {
            // With one change in flight at a time, the last arrival belongs to this round.
            // Nanoseconds become milliseconds: made at 5,000,000 and arrived at 7,500,000 gives
            // 2.5.
            latenciesMs.push_back(static_cast<double>(notes.arrivals.back() - madeAt) / 1e6);
        }
    }
    realtime.stop();

    std::printf("event latency, change on the dev server to the repository call, %d events:\n",
                events);
    // figure() never counts a miss, so the exit code here is 0; a failed run has already returned
    // 1 above.
    ketravo::bench::Targets targets;
    targets.figure("  median", percentile(latenciesMs, 0.5), "ms");
    targets.figure("  p99", percentile(latenciesMs, 0.99), "ms");
    return targets.exitCode();
}
