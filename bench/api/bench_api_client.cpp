// 1,000 sequential authenticated GETs of a small envelope from the dev server
// on loopback: the median time per request through ApiClient (interceptor,
// guard, envelope) against a bare QNetworkAccessManager GET of the same URL,
// in the same process. The target is a ratio of at most 1.2.

#include "api/api_client.h"
#include "api/api_envelope.h"
#include "api/guarded_api.h"
#include "await_task.h"
#include "dev_server_process.h"
#include "median.h"
#include "memory_token_store.h"
#include "targets.h"

#include <QCoreApplication>
#include <QCoro/QCoroNetworkReply>
#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

using namespace ketravo;

using ketravo::bench::median;

namespace {

constexpr int requests = 1000;
constexpr int warmUp = 50;
constexpr double target = 1.2;
const QString path = QStringLiteral("/api/v1/auth/me");

class Caller : public GuardedApi
{
public:
    explicit Caller(ApiClient& client)
        : _client(client)
    {}

    // What an HTTP API object's read looks like: guarded request, then the envelope.
    QCoro::Task<Json> me()
    {
        const HttpResponse response =
            co_await _guard([this] { return _client.authenticated().get(path); });
        co_return ApiEnvelope::dataMap(response);
    }

private:
    ApiClient& _client;
};

QCoro::Task<void> bareGet(QNetworkAccessManager& network, const QNetworkRequest& request)
{
    std::unique_ptr<QNetworkReply> reply(network.get(request));
    co_await reply.get();
    if (reply->error() != QNetworkReply::NoError) {
        throw std::runtime_error("bare GET failed: " + reply->errorString().toStdString());
    }
    reply->readAll();
}

// Both ways take turns request by request, so load on the machine weighs on both alike.
template <typename Bare, typename Client>
std::pair<double, double> medianMicroseconds(Bare bare, Client client)
{
    for (int i = 0; i < warmUp; ++i) {
        test::awaitTask(bare());
        test::awaitTask(client());
    }
    std::vector<double> bareTimes;
    std::vector<double> clientTimes;
    QElapsedTimer timer;
    const auto timed = [&timer](auto&& request) {
        timer.start();
        test::awaitTask(request());
        return static_cast<double>(timer.nsecsElapsed()) / 1000.0;
    };
    for (int i = 0; i < requests; ++i) {
        bareTimes.push_back(timed(bare));
        clientTimes.push_back(timed(client));
    }
    return {median(std::move(bareTimes)), median(std::move(clientTimes))};
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    test::DevServerProcess server;
    const AppConfig config(AppEnvironment::localDev, server.baseUrl().toString());
    test::MemoryTokenStore tokens;
    ApiClient client(config, tokens);

    const QString accessToken = server.demoAccessToken();
    test::awaitTask(tokens.save({accessToken, QString(), std::nullopt}));

    QNetworkAccessManager bare;
    QNetworkRequest request(QUrl(config.baseUrl() + path));
    request.setRawHeader("Accept", "application/json");
    request.setRawHeader("Authorization", "Bearer " + accessToken.toUtf8());

    Caller caller(client);
    const auto [bareUs, clientUs] =
        medianMicroseconds([&] { return bareGet(bare, request); },
                           [&]() -> QCoro::Task<void> { co_await caller.me(); });
    const double ratio = clientUs / bareUs;

    std::printf("bench_api_client: %d sequential authenticated GETs of %s on loopback\n", requests,
                qPrintable(path));
    std::printf("  bare QNetworkAccessManager GET  median %8.1f us\n", bareUs);
    std::printf("  ApiClient (interceptor, guard, envelope)  median %8.1f us\n", clientUs);
    ketravo::bench::Targets targets;
    targets.atMost("ApiClient time against the bare GET", ratio, target, "x");
    return targets.exitCode();
}
