#include "config/app_config.h"

#include <QTest>

using ketravo::AppConfig;
using ketravo::AppEnvironment;

class TestAppConfig : public QObject
{
    Q_OBJECT

private slots:
    void environmentNames_data();
    void environmentNames();
    void localDevTextForm();
    void productionOriginIsABareHttpsOrigin();
};

void TestAppConfig::environmentNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("local");
    QTest::newRow("dev") << "dev" << true;
    QTest::newRow("Dev") << "Dev" << true;
    QTest::newRow("LOCALDEV") << "LOCALDEV" << true;
    QTest::newRow("local") << "local" << true;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("production") << "production" << false;
    QTest::newRow("staging") << "staging" << false;
    QTest::newRow("dev with spaces") << " dev " << false;
}

void TestAppConfig::environmentNames()
{
    QFETCH(QString, name);
    QFETCH(bool, local);
    const AppConfig config = AppConfig::fromEnvironmentName(name);
    QCOMPARE(config.environment(), local ? AppEnvironment::localDev : AppEnvironment::production);
    if (local) {
        QCOMPARE(config, AppConfig::localDev());
    }
}

void TestAppConfig::localDevTextForm()
{
    QCOMPARE(AppConfig::localDev().toString(), "AppConfig(localDev, http://127.0.0.1:5001)");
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
