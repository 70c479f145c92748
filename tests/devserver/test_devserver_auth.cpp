// The dev server's account routes where the app's API tests do not reach:
// request validation, the limit on wrong second-factor codes, the sign-in
// page's escaping of what it echoes, the bearer check of the account routes,
// and the auth test controls.

#include "dev_server_process.h"
#include "http_exchange.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>
#include <QUrlQuery>
#include <optional>

using ketravo::test::DevServerProcess;
using ketravo::test::exchange;
using ketravo::test::HttpAnswer;

class DevServerAuthTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void badRequestsNameTheMember_data();
    void badRequestsNameTheMember();
    void accountRoutesNeedABearer_data();
    void accountRoutesNeedABearer();
    void fiveWrongCodesEndTheChallenge();
    void signInPageEscapesWhatItEchoes();
    void testControls();

private:
    QUrl url(const QString& path) const { return QUrl(_server->baseUrl().toString() + path); }
    HttpAnswer post(const QString& path, const QByteArray& body)
    {
        return exchange(_network, "POST", url(path), body);
    }
    QJsonObject data(const HttpAnswer& answer) const
    {
        return QJsonDocument::fromJson(answer.body).object().value("data").toObject();
    }

    std::optional<DevServerProcess> _server;
    QNetworkAccessManager _network;
};

void DevServerAuthTest::initTestCase()
{
    _server.emplace();
}

void DevServerAuthTest::badRequestsNameTheMember_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("field");

    QTest::newRow("sign-in without e-mail")
        << "/api/v1/auth/token" << QByteArray("{}") << 422 << "validation_error"
        << "email";
    QTest::newRow("numeric password")
        << "/api/v1/auth/token" << QByteArray(R"({"email": "a@b", "password": 5})") << 422
        << "validation_error"
        << "password";
    QTest::newRow("numeric device id")
        << "/api/v1/auth/token"
        << QByteArray(R"({"email": "a@b", "password": "p", "device_id": 1})") << 422
        << "validation_error"
        << "device_id";
    QTest::newRow("body not an object")
        << "/api/v1/auth/token" << QByteArray("[]") << 400 << "invalid_body"
        << "";
    QTest::newRow("code missing") << "/api/v1/auth/verify-mfa"
                                  << QByteArray(R"({"mfa_token": "x"})") << 422
                                  << "validation_error"
                                  << "code";
    QTest::newRow("unknown provider")
        << "/api/v1/auth/oauth/start"
        << QByteArray(R"({"provider": "github", "redirect_uri": "ketravo://auth/callback"})") << 422
        << "invalid_provider"
        << "provider";
    QTest::newRow("numeric sso e-mail")
        << "/api/v1/auth/sso-check" << QByteArray(R"({"email": 3})") << 422 << "validation_error"
        << "email";
    QTest::newRow("unknown mfa token")
        << "/api/v1/auth/resend-mfa" << QByteArray(R"({"mfa_token": "nope"})") << 401
        << "invalid_mfa_token"
        << "";
}

void DevServerAuthTest::badRequestsNameTheMember()
{
    QFETCH(QString, path);
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(QString, code);
    QFETCH(QString, field);
    const HttpAnswer answer = post(path, body);
    QCOMPARE(answer.status, status);
    const QJsonObject error = answer.errorObject();
    QCOMPARE(error.value("code").toString(), code);
    if (!field.isEmpty()) {
        QCOMPARE(error.value("details").toObject().value("field").toString(), field);
    }
}

void DevServerAuthTest::accountRoutesNeedABearer_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QString>("path");
    QTest::newRow("me") << QByteArray("GET") << "/api/v1/auth/me";
    QTest::newRow("workspaces") << QByteArray("GET") << "/api/v1/auth/workspaces";
    QTest::newRow("switch") << QByteArray("POST") << "/api/v1/auth/switch-workspace";
    QTest::newRow("devices") << QByteArray("GET") << "/api/v1/auth/devices";
    QTest::newRow("revoke") << QByteArray("DELETE") << "/api/v1/auth/devices/abc";
    QTest::newRow("delete account") << QByteArray("POST") << "/api/v1/auth/delete-account";
}

void DevServerAuthTest::accountRoutesNeedABearer()
{
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    const HttpAnswer answer = exchange(_network, method, url(path), "{}");
    QCOMPARE(answer.status, 401);
    QCOMPARE(answer.errorObject().value("code").toString(), QStringLiteral("invalid_token"));
}

void DevServerAuthTest::fiveWrongCodesEndTheChallenge()
{
    const HttpAnswer signIn = post(
        "/api/v1/auth/token",
        QJsonDocument(QJsonObject{{"email", "totp@ketravo.test"}, {"password", "ketravo-demo"}})
            .toJson());
    const QString token = data(signIn).value("mfa_token").toString();
    const QString code = _server->control("/__test/auth/codes", {{"email", "totp@ketravo.test"}})
                             .toObject()
                             .value("code")
                             .toString();
    const QString wrong = code == "000000" ? "111111" : "000000";
    const QByteArray wrongBody =
        QJsonDocument(QJsonObject{{"mfa_token", token}, {"code", wrong}}).toJson();
    for (int attempt = 1; attempt <= 5; ++attempt) {
        const HttpAnswer answer = post("/api/v1/auth/verify-mfa", wrongBody);
        QCOMPARE(answer.errorObject().value("code").toString(), QStringLiteral("invalid_code"));
    }
    const HttpAnswer late =
        post("/api/v1/auth/verify-mfa",
             QJsonDocument(QJsonObject{{"mfa_token", token}, {"code", code}}).toJson());
    QCOMPARE(late.errorObject().value("code").toString(), QStringLiteral("invalid_mfa_token"));
}

void DevServerAuthTest::signInPageEscapesWhatItEchoes()
{
    const HttpAnswer start =
        post("/api/v1/auth/oauth/start",
             R"({"provider": "google", "redirect_uri": "ketravo://auth/callback"})");
    const QUrl authUrl(data(start).value("auth_url").toString());
    const QString state = QUrlQuery(authUrl).queryItemValue("state");

    QNetworkRequest request(url("/oauth/authorize"));
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      QByteArrayLiteral("application/x-www-form-urlencoded"));
    QUrlQuery form;
    form.addQueryItem("state", state);
    form.addQueryItem("email", "<script>alert(1)</script>");
    const std::unique_ptr<QNetworkReply> reply(
        _network.post(request, form.toString(QUrl::FullyEncoded).toUtf8()));
    QTRY_VERIFY(reply->isFinished());
    QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 400);
    const QByteArray page = reply->readAll();
    QVERIFY(page.contains("&lt;script&gt;alert(1)&lt;/script&gt;"));
    QVERIFY(!page.contains("<script>"));

    const HttpAnswer unknown = exchange(_network, "GET", url("/oauth/authorize?state=nope"));
    QCOMPARE(unknown.status, 400);
    QVERIFY(unknown.header("Content-Type").startsWith("text/html"));
}

void DevServerAuthTest::testControls()
{
    QCOMPARE(exchange(_network, "GET", url("/__test/auth/codes?email=demo@ketravo.test")).status,
             404);
    const HttpAnswer created = post("/__test/auth/users", R"({"email": "new@ketravo.test",
        "password": "pw", "workspaces": [{"account_uuid": "2f5e8c1a-4b7d-4e21-9a3c-6d0b1e7f9a02",
        "role": "manager", "is_guest": true}]})");
    QCOMPARE(created.status, 201);
    QCOMPARE(post("/__test/auth/users", R"({"email": "NEW@ketravo.test"})").status, 409);
    QCOMPARE(post("/__test/auth/users", R"({"email": "x@ketravo.test", "mfa_method": "fax"})")
                 .errorObject()
                 .value("details")
                 .toObject()
                 .value("field")
                 .toString(),
             QStringLiteral("mfa_method"));

    const HttpAnswer signIn =
        post("/api/v1/auth/token", R"({"email": "new@ketravo.test", "password": "pw"})");
    QNetworkRequest request(url("/api/v1/auth/workspaces"));
    request.setRawHeader("Authorization",
                         "Bearer " + data(signIn).value("access_token").toString().toLatin1());
    const std::unique_ptr<QNetworkReply> reply(_network.get(request));
    QTRY_VERIFY(reply->isFinished());
    const QJsonArray workspaces = QJsonDocument::fromJson(reply->readAll())
                                      .object()
                                      .value("data")
                                      .toObject()
                                      .value("workspaces")
                                      .toArray();
    QCOMPARE(workspaces.size(), 1);
    const QJsonObject side = workspaces[0].toObject();
    QCOMPARE(side.value("role").toString(), QStringLiteral("manager"));
    QVERIFY(side.value("is_guest").toBool());
    QCOMPARE(side.value("apps").toArray().size(), 1);
}

QTEST_GUILESS_MAIN(DevServerAuthTest)
#include "test_devserver_auth.moc"
