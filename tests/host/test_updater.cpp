// The update check against the dev server's feed: a newer, the same, an older
// version, and a feed that fails or cannot be read; silent at launch unless
// something newer exists, always answered when the user asked.

#include "await_task.h"
#include "dev_server_process.h"
#include "updater.h"

#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QTest>

using namespace ketravo;
using host::UpdateCheckResult;
using test::awaitTask;

namespace {

using Outcome = UpdateCheckResult::Outcome;

struct Notification
{
    QString summary;
    QString body;
};

// Keeps notifications in the order they were shown instead of sending them to the desktop, so a
// test can check how many there were and what they said.
class RecordingNotifier : public host::DesktopNotifier
{
public:
    void notify(const QString& summary, const QString& body) override
    {
        shown.append({summary, body});
    }
    QList<Notification> shown;
};

} // namespace

// One dev server process serves all rows. Each row sets its feed and its fault through the
// server's control paths, then lets real network requests run against it.
class TestUpdater : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void checkAgainstTheFeed_data();
    void checkAgainstTheFeed();
    void unreachableServer();

private:
    // Plays an installed version 0.4.2, around which the feed versions in the data rows are
    // chosen. Each call makes a new checker, so nothing carries over from one check to the next.
    host::UpdateChecker _checker(const QUrl& feed)
    {
        return host::UpdateChecker(_network, feed, QVersionNumber(0, 4, 2),
                                   std::chrono::seconds(5));
    }

    std::unique_ptr<test::DevServerProcess> _server;
    QNetworkAccessManager _network;
};

void TestUpdater::initTestCase()
{
    _server = std::make_unique<test::DevServerProcess>();
}

// Qt Test calls this before each data row as well as each case, so a row does not start with the
// feed or faults of the one before.
void TestUpdater::init()
{
    _server->control(QStringLiteral("/__test/reset"));
}

void TestUpdater::checkAgainstTheFeed_data()
{
    QTest::addColumn<QJsonObject>("feed");
    QTest::addColumn<QJsonObject>("fault");
    QTest::addColumn<Outcome>("outcome");
    // An empty text here means that no notification may appear at launch. The requested column is
    // filled in each row, as a user who asked always gets an answer.
    QTest::addColumn<QString>("launchNotification");
    QTest::addColumn<QString>("requestedNotification");

    const QString newer = QStringLiteral("A new version of Ketravo is available");
    const QString upToDate = QStringLiteral("Ketravo is up to date");
    const QString failed = QStringLiteral("Ketravo could not check for updates");
    QTest::newRow("newer") << QJsonObject{{"version", "0.5.0"}} << QJsonObject{}
                           << Outcome::newerAvailable << newer << newer;
    // Version parts compare as numbers: 10 is greater than 2, so 0.4.10 is newer than 0.4.2,
    // though as plain text it would sort before it.
    QTest::newRow("newer patch") << QJsonObject{{"version", "0.4.10"}} << QJsonObject{}
                                 << Outcome::newerAvailable << newer << newer;
    QTest::newRow("same") << QJsonObject{{"version", "0.4.2"}} << QJsonObject{} << Outcome::upToDate
                          << "" << upToDate;
    // An older version in the feed counts as up to date, so no step back is offered.
    QTest::newRow("older") << QJsonObject{{"version", "0.3.9"}} << QJsonObject{}
                           << Outcome::upToDate << "" << upToDate;
    // The failing rows keep the newer 0.5.0 in the feed. If the fault did not take effect, the
    // outcome would be newerAvailable and the row would fail.
    QTest::newRow("server error") << QJsonObject{{"version", "0.5.0"}}
                                  << QJsonObject{{"method", "GET"},
                                                 {"path_prefix", "/updates"},
                                                 {"status", 503}}
                                  << Outcome::unavailable << "" << failed;
    // The status is 200 here, so success of the request is not enough: the body has to be readable
    // as a feed.
    QTest::newRow("not a feed") << QJsonObject{{"version", "0.5.0"}}
                                << QJsonObject{{"method", "GET"},
                                               {"path_prefix", "/updates"},
                                               {"status", 200},
                                               {"body", "html"}}
                                << Outcome::unavailable << "" << failed;
    // With a count of 1 the repeated GET would get through and find 0.5.0.
    QTest::newRow("connection dropped")
        << QJsonObject{{"version", "0.5.0"}}
        // The network layer sends a GET again once after a dropped connection.
        << QJsonObject{{"method", "GET"},
                       {"path_prefix", "/updates"},
                       {"close", true},
                       {"count", 2}}
        << Outcome::unavailable << "" << failed;
}

// Checks the same feed three times: with the bare checker, as at launch, and as asked for by the
// user. The outcome is the same each time; only what is shown differs.
void TestUpdater::checkAgainstTheFeed()
{
    QFETCH(QJsonObject, feed);
    QFETCH(QJsonObject, fault);
    QFETCH(Outcome, outcome);
    QFETCH(QString, launchNotification);
    QFETCH(QString, requestedNotification);

    _server->control(QStringLiteral("/__test/update-feed"), feed);
    const QUrl feedUrl = _server->baseUrl().resolved(QUrl(QStringLiteral("/updates/linux.json")));
    // Called before each of the three checks, so that each one meets the fault. Rows without a
    // fault send nothing.
    auto addFault = [&] {
        if (!fault.isEmpty()) {
            _server->control(QStringLiteral("/__test/faults"), fault);
        }
    };

    addFault();
    const UpdateCheckResult result = awaitTask(_checker(feedUrl).check());
    QCOMPARE(result.outcome, outcome);
    // Version and release notes are compared only when there is something newer to describe.
    if (outcome == Outcome::newerAvailable) {
        QCOMPARE(result.version, feed.value("version").toString());
        QCOMPARE(result.releaseNotes,
                 QUrl("https://ketravo.app/releases/" + feed.value("version").toString()));
    }

    // Declared before the updater that is given it, so it is destroyed after it.
    RecordingNotifier notifier;
    host::Updater updater(_checker(feedUrl), notifier);
    addFault();
    awaitTask(updater.checkAtLaunch());
    QCOMPARE(notifier.shown.size(), launchNotification.isEmpty() ? 0 : 1);
    if (!launchNotification.isEmpty()) {
        QCOMPARE(notifier.shown.first().summary, launchNotification);
    }

    // Without this the launch notification of a newer version would be counted again and the size
    // would be 2.
    notifier.shown.clear();
    addFault();
    awaitTask(updater.checkForUpdates());
    QCOMPARE(notifier.shown.size(), 1);
    QCOMPARE(notifier.shown.first().summary, requestedNotification);
    if (outcome == Outcome::newerAvailable) {
        const QString version = feed.value("version").toString();
        QVERIFY(notifier.shown.first().body.contains(version));
        QVERIFY(notifier.shown.first().body.contains("https://ketravo.app/releases/" + version));
    }
}

void TestUpdater::unreachableServer()
{
    // A port nobody listens on: the check of a machine that is offline.
    const QUrl feed(QStringLiteral("http://127.0.0.1:9/updates/linux.json"));
    // The dev server is not involved. A refused connection has to end as an outcome, not as an
    // exception.
    QCOMPARE(awaitTask(_checker(feed).check()).outcome, Outcome::unavailable);

    RecordingNotifier notifier;
    host::Updater updater(_checker(feed), notifier);
    awaitTask(updater.checkAtLaunch());
    QVERIFY(notifier.shown.isEmpty());
    // The same failure that stayed silent at launch is now reported, because the user asked.
    awaitTask(updater.checkForUpdates());
    QCOMPARE(notifier.shown.size(), 1);
    QCOMPARE(notifier.shown.first().summary, "Ketravo could not check for updates");
}

QTEST_MAIN(TestUpdater)
#include "test_updater.moc"
