// ketravo-devserver as a process: its command line, its data file, the test
// controls being absent without the flag, and stopping on a signal with
// requests and event streams open.

#include "http_exchange.h"
#include "server_run.h"

#include <QFile>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <memory>
#include <sqlite3.h>

using ketravo::test::exchange;
using ketravo::test::ServerRun;
using ketravo::test::waitUntilFaultsAreTaken;

namespace {

// Reads the server's SQLite file from outside, read-only.
class DataFile
{
public:
    // The outcome of opening is not kept. If it fails, text() returns an empty string and the
    // comparison in the test fails.
    explicit DataFile(const QString& path)
    {
        sqlite3_open_v2(path.toUtf8().constData(), &_handle, SQLITE_OPEN_READONLY, nullptr);
    }
    // SQLite usually hands out a handle even when opening fails, so closing is not tied to
    // success; closing a null handle does nothing.
    ~DataFile() { sqlite3_close(_handle); }
    // A copy would share the handle and close it a second time.
    DataFile(const DataFile&) = delete;
    DataFile& operator=(const DataFile&) = delete;

    // Returns the first column of the first row. No row, a NULL value and an SQL error all come
    // back as an empty string, so callers check for content where it matters.
    QString text(const char* sql) const
    {
        sqlite3_stmt* statement = nullptr;
        QString value;
        if (sqlite3_prepare_v2(_handle, sql, -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW) {
            // SQLite owns this text and frees it with the statement, so it is copied into the
            // QString before the finalize below.
            value =
                QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
        }
        // Accepts the null statement left by a failed prepare. It has to run before the handle is
        // closed, because sqlite3_close refuses while statements are open.
        sqlite3_finalize(statement);
        return value;
    }

private:
    sqlite3* _handle = nullptr;
};

// Opening creates the file if it is missing, so this yields a database with a version number and
// no tables.
void writeSchemaVersion(const QString& path, int version)
{
    sqlite3* handle = nullptr;
    sqlite3_open(path.toUtf8().constData(), &handle);
    sqlite3_exec(handle, ("PRAGMA user_version = " + std::to_string(version)).c_str(), nullptr,
                 nullptr, nullptr);
    sqlite3_close(handle);
}

} // namespace

// Each case starts server processes of its own with the arguments it needs; only the network
// manager is shared.
class DevServerProcessTest : public QObject
{
    Q_OBJECT

private slots:
    void badArgumentsExitWithUsage_data();
    void badArgumentsExitWithUsage();
    void helpPrintsUsage();

    void controlsAreAbsentWithoutTheFlag_data();
    void controlsAreAbsentWithoutTheFlag();

    void dataFileIsCreatedAndKeptAcrossRestarts();
    void unusableDataIsRefused_data();
    void unusableDataIsRefused();
    void portInUseIsRefused();

    void signalStopsPromptlyWithRequestsOpen_data();
    void signalStopsPromptlyWithRequestsOpen();

private:
    QNetworkAccessManager _network;
};

void DevServerProcessTest::badArgumentsExitWithUsage_data()
{
    QTest::addColumn<QStringList>("arguments");

    QTest::newRow("port without value") << QStringList{"--port"};
    QTest::newRow("port not a number") << QStringList{"--port", "abc"};
    QTest::newRow("port with trailing text") << QStringList{"--port", "80x"};
    // One above 65535, the highest TCP port, so a value cut to 16 bits would turn into 0 and be
    // accepted.
    QTest::newRow("port above 65535") << QStringList{"--port", "65536"};
    QTest::newRow("negative port") << QStringList{"--port", "-1"};
    QTest::newRow("data without value") << QStringList{"--port", "0", "--data"};
    QTest::newRow("empty data directory") << QStringList{"--data", ""};
    QTest::newRow("empty demo password") << QStringList{"--demo-password", ""};
    QTest::newRow("zero keep-alive interval") << QStringList{"--events-keepalive-seconds", "0"};
    QTest::newRow("keep-alive interval not a number")
        << QStringList{"--events-keepalive-seconds", "1s"};
    QTest::newRow("unknown option") << QStringList{"--verbose"};
    // The port is valid here, so the refusal can only be due to the extra word.
    QTest::newRow("stray argument") << QStringList{"--port", "0", "extra"};
}

// Exit code 2 stands for a bad command line, as against 1 for a start that fails later and 0 for
// an orderly end. The message goes to standard error and leaves standard output empty.
void DevServerProcessTest::badArgumentsExitWithUsage()
{
    QFETCH(QStringList, arguments);

    ServerRun run(arguments);
    QCOMPARE(run.waitForExit(), 2);
    QVERIFY(run.standardOutput().isEmpty());
    const QByteArray errors = run.standardError();
    QVERIFY2(errors.startsWith("ketravo-devserver: "), errors.constData());
    QVERIFY2(errors.contains("usage: ketravo-devserver"), errors.constData());
}

// Usage that was asked for is a result, so it goes to standard output with exit code 0.
void DevServerProcessTest::helpPrintsUsage()
{
    ServerRun run({"--help"});
    QCOMPARE(run.waitForExit(), 0);
    QVERIFY(run.standardOutput().startsWith("usage: ketravo-devserver"));
}

void DevServerProcessTest::controlsAreAbsentWithoutTheFlag_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("body");

    // The same body is well formed for the control when it exists, so the 404 cannot be put down
    // to bad input.
    QTest::newRow("faults") << "/__test/faults"
                            << QByteArray(R"({"path_prefix":"/health","status":503})");
    QTest::newRow("reset") << "/__test/reset" << QByteArray();
    QTest::newRow("events") << "/__test/events"
                            << QByteArray(R"({"email":"demo@ketravo.test","raw":":x\n\n"})");
    QTest::newRow("drop-streams") << "/__test/drop-streams" << QByteArray();
}

void DevServerProcessTest::controlsAreAbsentWithoutTheFlag()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, body);

    QTemporaryDir data;
    // Port 0 lets the system pick a free one, so the server's URLs are usable only after
    // waitForPort has succeeded.
    ServerRun run({"--port", "0", "--data", data.path()});
    QVERIFY(run.waitForPort());

    const auto answer = exchange(_network, "POST", run.url(path), body);
    QCOMPARE(answer.status, 404);
    QCOMPARE(answer.errorObject().value("code").toString(), QString("not_found"));
    // The server is still up, and the fault rule sent by the first row has had no effect.
    QCOMPARE(exchange(_network, "GET", run.url("/health")).status, 200);
}

void DevServerProcessTest::dataFileIsCreatedAndKeptAcrossRestarts()
{
    QTemporaryDir root;
    // Neither level exists yet, so the server has to create the whole path.
    const QString dataDirectory = root.filePath("nested/data");
    const QString file = dataDirectory + "/devserver.sqlite";

    QString createdAt;
    QString schemaVersion;
    {
        ServerRun first({"--port", "0", "--data", dataDirectory});
        QVERIFY(first.waitForPort());
        // Opened while the server is running. Being declared after it, this reader is closed
        // before the server object goes away.
        const DataFile data(file);
        QCOMPARE(data.text("PRAGMA journal_mode"), QString("wal"));
        schemaVersion = data.text("PRAGMA user_version");
        QVERIFY(schemaVersion.toInt() > 0);
        createdAt = data.text("SELECT value FROM meta WHERE key = 'created_at'");
        QVERIFY(!createdAt.isEmpty());
        // The first server must have ended before the second opens the same file; the exit code
        // shows that it stopped in good order.
        first.signal(SIGTERM);
        QCOMPARE(first.waitForExit(), 0);
    }

    ServerRun second({"--port", "0", "--data", dataDirectory});
    QVERIFY2(second.waitForPort(), second.standardError().constData());
    QCOMPARE(exchange(_network, "GET", second.url("/health")).status, 200);
    const DataFile data(file);
    QCOMPARE(data.text("PRAGMA user_version"), schemaVersion);
    // An equal creation time shows that the file was kept; a file made anew would hold a later
    // one.
    QCOMPARE(data.text("SELECT value FROM meta WHERE key = 'created_at'"), createdAt);
}

// The setup text is a key that the test compares, not file content. An unknown key falls into the
// last branch, where the data path is a file.
void DevServerProcessTest::unusableDataIsRefused_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QByteArray>("reason");

    QTest::newRow("file from a newer server") << "newer schema" << QByteArray("newer");
    QTest::newRow("file that is not a database") << "junk file" << QByteArray("not a database");
    QTest::newRow("data path is a file")
        << "data path is a file" << QByteArray("as the data directory");
}

void DevServerProcessTest::unusableDataIsRefused()
{
    QFETCH(QString, setup);
    QFETCH(QByteArray, reason);

    QTemporaryDir root;
    QString dataDirectory = root.path();
    const QString file = root.filePath("devserver.sqlite");
    if (setup == "newer schema") {
        // Stands for a file written by a later server, which must be refused and not downgraded.
        writeSchemaVersion(file, 1000);
    } else if (setup == "junk file") {
        // The QFile closes at the end of this block, so its bytes are on disk before the server
        // starts.
        QFile junk(file);
        QVERIFY(junk.open(QIODevice::WriteOnly));
        junk.write(QByteArray(4096, 'x'));
    } else {
        QFile plain(root.filePath("data"));
        QVERIFY(plain.open(QIODevice::WriteOnly));
        dataDirectory = plain.fileName();
    }

    ServerRun run({"--port", "0", "--data", dataDirectory});
    QCOMPARE(run.waitForExit(), 1);
    QVERIFY(run.standardOutput().isEmpty());
    const QByteArray errors = run.standardError();
    QVERIFY2(errors.startsWith("[DevServer] "), errors.constData());
    QVERIFY2(errors.contains(reason), errors.constData());
}

void DevServerProcessTest::portInUseIsRefused()
{
    // Separate directories, so that the refusal can only come from the port and not from a shared
    // data file.
    QTemporaryDir firstData;
    QTemporaryDir secondData;
    ServerRun first({"--port", "0", "--data", firstData.path()});
    QVERIFY(first.waitForPort());

    // The first server stays alive until the end of the test and so holds the port throughout.
    ServerRun second({"--port", QString::number(first.port()), "--data", secondData.path()});
    QCOMPARE(second.waitForExit(), 1);
    const QByteArray errors = second.standardError();
    QVERIFY2(errors.contains("cannot listen on 127.0.0.1:" + QByteArray::number(first.port())),
             errors.constData());
}

void DevServerProcessTest::signalStopsPromptlyWithRequestsOpen_data()
{
    QTest::addColumn<int>("signal");

    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
}

// Opens three kinds of connection, an idle one, a delayed request and an event stream, and then
// demands that one signal ends the process within three seconds.
void DevServerProcessTest::signalStopsPromptlyWithRequestsOpen()
{
    QFETCH(int, signal);

    QTemporaryDir data;
    ServerRun run({"--port", "0", "--data", data.path(), "--test-controls"});
    QVERIFY(run.waitForPort());
    // A manager of its own, so its connection stays idle in keep-alive.
    QNetworkAccessManager idle;
    QCOMPARE(exchange(idle, "GET", run.url("/health")).status, 200);
    // The 60 second delay is far longer than the allowed stop time, so a server that waited for
    // the request to finish would fail the test.
    QCOMPARE(exchange(_network, "POST", run.url("/__test/faults"),
                      R"({"path_prefix":"/health","delay_ms":60000,"count":2})")
                 .status,
             201);
    const std::unique_ptr<QNetworkReply> pending(_network.get(QNetworkRequest(run.url("/health"))));
    QSignalSpy pendingFinished(pending.get(), &QNetworkReply::finished);
    // The second use is for the network manager's own retry of the request, should the
    // server drop the first connection while stopping and still accept a new one.
    QVERIFY(waitUntilFaultsAreTaken(_network, run.url("/"), 1));
    const auto signIn = exchange(_network, "POST", run.url("/api/v1/auth/token"),
                                 R"({"email":"demo@ketravo.test","password":"ketravo-demo"})");
    const QByteArray token =
        QJsonDocument::fromJson(signIn.body)["data"]["access_token"].toString().toLatin1();
    QNetworkRequest streamRequest(run.url("/api/v1/events"));
    streamRequest.setRawHeader("Authorization", "Bearer " + token);
    const std::unique_ptr<QNetworkReply> stream(_network.get(streamRequest));
    // The status becomes known when the head arrives, while the stream itself goes on. Waiting for
    // it makes sure that the stream is open on the server before the signal.
    QVERIFY(QTest::qWaitFor(
        [&] { return stream->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200; },
        5000));
    QVERIFY(!pending->isFinished());

    run.signal(signal);
    // Well under the keep-alive time-out and the delay: neither they nor the
    // event stream may hold up the stop.
    QCOMPARE(run.waitForExit(3000), 0);
    // The signal may already have been counted while other waits ran the event loop. A spy waits
    // only for a new one, so the count is looked at first.
    QVERIFY(pendingFinished.count() == 1 || pendingFinished.wait(5000));
    // No status means that the request was dropped unanswered, not cut short with an early answer.
    QCOMPARE(pending->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 0);
    // Its status is already 200 from the opening, so only its end can show that the server let go
    // of it.
    QVERIFY(QTest::qWaitFor([&] { return stream->isFinished(); }, 5000));
}

QTEST_GUILESS_MAIN(DevServerProcessTest)
#include "test_devserver_process.moc"
