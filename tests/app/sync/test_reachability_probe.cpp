// The reachability probe against the dev server: only a 200 from /health counts.

#include "api/http_client.h"
#include "api/http_reachability_probe.h"
#include "await_task.h"
#include "dev_server_process.h"

#include <QTcpServer>
#include <QTest>

using namespace ketravo;
using ketravo::test::awaitTask;
using ketravo::test::DevServerProcess;

// Asks the probe for its verdict while the server answers normally, answers with a fault or is not
// there at all. One server process serves all data rows, so each row first resets it, then posts
// its fault, and only then probes.
class TestReachabilityProbe : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { _server.emplace(); }
    void onlyA200FromHealthCounts_data();
    void onlyA200FromHealthCounts();
    void refusedConnectionIsUnreachable();

private:
    std::optional<DevServerProcess> _server;
    QNetworkAccessManager _network;
};

void TestReachabilityProbe::onlyA200FromHealthCounts_data()
{
    QTest::addColumn<Json>("fault");
    QTest::addColumn<bool>("reachable");

    QTest::newRow("healthy") << Json() << true;
    // A success status too, but without being 200 it still counts as unreachable.
    QTest::newRow("204") << Json{{"status", 204}, {"body", "empty"}} << false;
    QTest::newRow("503") << Json{{"status", 503}} << false;
    QTest::newRow("closed without answer") << Json{{"close", true}, {"count", 2}} << false;
}

void TestReachabilityProbe::onlyA200FromHealthCounts()
{
    QFETCH(Json, fault);
    QFETCH(bool, reachable);
    HttpClient client(_network, _server->baseUrl().toString(), {});
    awaitTask(client.post("/__test/reset", Json::object()));
    // The healthy row carries a null value and posts no fault.
    if (!fault.is_null()) {
        // Limits the fault to the path the probe asks for.
        fault["path_prefix"] = "/health";
        awaitTask(client.post("/__test/faults", fault));
    }
    HttpReachabilityProbe probe(client);

    QCOMPARE(awaitTask(probe.isReachable()), reachable);
}

void TestReachabilityProbe::refusedConnectionIsUnreachable()
{
    QTcpServer placeholder;
    // Without a port argument the system picks a free one; closing the listener then leaves a port
    // where nothing answers.
    QVERIFY(placeholder.listen(QHostAddress::LocalHost));
    const quint16 port = placeholder.serverPort();
    placeholder.close();
    HttpClient client(_network, QStringLiteral("http://127.0.0.1:%1").arg(port), {});
    HttpReachabilityProbe probe(client);

    QCOMPARE(awaitTask(probe.isReachable()), false);
}

QTEST_GUILESS_MAIN(TestReachabilityProbe)
#include "test_reachability_probe.moc"
