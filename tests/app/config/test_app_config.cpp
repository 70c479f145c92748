/*
 * Checks how AppConfig turns a text into an environment and a base URL. One group of tests feeds
 * environment names to fromEnvironmentName, another feeds origins to localDevAt, and the rest pin
 * the text form and the shape of the production origin. In both table-driven groups, input that is
 * not recognised must lead to a fixed default and not to an error.
 */
#include "config/app_config.h"

#include <QTest>

using ketravo::AppConfig;
using ketravo::AppEnvironment;

// Qt Test pairs each slot with the one of the same name ending in _data, which supplies its rows.
class TestAppConfig : public QObject
{
    Q_OBJECT

private slots:
    void environmentNames_data();
    void environmentNames();
    void localDevTextForm();
    void localDevAtAnotherOrigin_data();
    void localDevAtAnotherOrigin();
    void productionOriginIsABareHttpsOrigin();
};

void TestAppConfig::environmentNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("local");
    QTest::newRow("dev") << "dev" << true;
    // Letter case does not matter in the names of the local environment.
    QTest::newRow("Dev") << "Dev" << true;
    QTest::newRow("LOCALDEV") << "LOCALDEV" << true;
    QTest::newRow("local") << "local" << true;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("production") << "production" << false;
    QTest::newRow("staging") << "staging" << false;
    // Spaces are not trimmed, so this is an unknown name and, like the empty one, means
    // production.
    QTest::newRow("dev with spaces") << " dev " << false;
}

void TestAppConfig::environmentNames()
{
    QFETCH(QString, name);
    QFETCH(bool, local);
    const AppConfig config = AppConfig::fromEnvironmentName(name);
    QCOMPARE(config.environment(), local ? AppEnvironment::localDev : AppEnvironment::production);
    if (local) {
        // Compares the whole configuration, so each alias must give the same base URL as
        // localDev() too.
        QCOMPARE(config, AppConfig::localDev());
    }
}

void TestAppConfig::localDevTextForm()
{
    QCOMPARE(AppConfig::localDev().toString(), "AppConfig(localDev, http://127.0.0.1:5001)");
}

void TestAppConfig::localDevAtAnotherOrigin_data()
{
    QTest::addColumn<QString>("origin");
    QTest::addColumn<QString>("baseUrl");
    // Taken from localDev() so that the rows below expect its default origin, whatever that is.
    const QString fixed = AppConfig::localDev().baseUrl();
    QTest::newRow("loopback port") << "http://127.0.0.1:41234"
                                   << "http://127.0.0.1:41234";
    QTest::newRow("localhost") << "http://localhost:8080"
                               << "http://localhost:8080";
    QTest::newRow("IPv6 loopback") << "http://[::1]:8080"
                                   << "http://[::1]:8080";
    QTest::newRow("no port") << "http://127.0.0.1"
                             << "http://127.0.0.1";
    QTest::newRow("unset") << "" << fixed;
    QTest::newRow("another host") << "http://example.com:5001" << fixed;
    QTest::newRow("https") << "https://127.0.0.1:5001" << fixed;
    QTest::newRow("trailing slash") << "http://127.0.0.1:5001/" << fixed;
    QTest::newRow("path") << "http://127.0.0.1:5001/api" << fixed;
    QTest::newRow("query") << "http://127.0.0.1:5001?x=1" << fixed;
    QTest::newRow("credentials") << "http://user:pw@127.0.0.1:5001" << fixed;
    QTest::newRow("no scheme") << "127.0.0.1:5001" << fixed;
    QTest::newRow("garbage") << "http://127.0.0.1:port" << fixed;
}

void TestAppConfig::localDevAtAnotherOrigin()
{
    QFETCH(QString, origin);
    QFETCH(QString, baseUrl);
    const AppConfig config = AppConfig::localDevAt(origin);
    // Holds for refused origins too: a bad text must not switch the environment to production.
    QCOMPARE(config.environment(), AppEnvironment::localDev);
    QCOMPARE(config.baseUrl(), baseUrl);
}

void TestAppConfig::productionOriginIsABareHttpsOrigin()
{
    const QString origin = AppConfig::fromEnvironmentName("production").baseUrl();
    const QUrl url(origin);
    QCOMPARE(url.scheme(), "https");
    QVERIFY(!url.host().isEmpty());
    QVERIFY(url.path().isEmpty());
    QVERIFY(!origin.endsWith('/'));
    QCOMPARE(AppConfig::fromEnvironmentName("staging").toString(),
             "AppConfig(production, " + origin + ")");
}

QTEST_GUILESS_MAIN(TestAppConfig)
#include "test_app_config.moc"
