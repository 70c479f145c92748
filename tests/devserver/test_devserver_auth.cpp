// The dev server's account routes where the app's API tests do not reach:
// request validation, the limit on wrong second-factor codes, the sign-in
// page's escaping of what it echoes and its password and second-factor steps,
// the bearer check of the account routes, and the auth test controls.

#include "dev_server_process.h"
#include "http_exchange.h"

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTest>
#include <QUrlQuery>
#include <optional>

using ketravo::test::DevServerProcess;
using ketravo::test::exchange;
using ketravo::test::HttpAnswer;

// One server process and one network manager serve every case, and nothing here resets the server
// in between. What one case creates can therefore still be there in the next, so the cases start
// their own sign-ins and the accounts they create have addresses of their own.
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
    void signInPageRefusesWithoutThePassword_data();
    void signInPageRefusesWithoutThePassword();
    void signInPageAsksForTheSecondFactor();
    void testControls();

private:
    // Joined as text, so a path may bring its own query, as in /oauth/authorize?state=nope.
    QUrl url(const QString& path) const { return QUrl(_server->baseUrl().toString() + path); }
    // Blocks until the answer is in. exchange labels a body that is not empty as application/json,
    // so this does not suit the sign-in page's form.
    HttpAnswer post(const QString& path, const QByteArray& body)
    {
        return exchange(_network, "POST", url(path), body);
    }
    // A body that is not a JSON object, or has no "data" object, gives an empty object. Lookups in
    // it then yield empty strings, and the calling case fails at its own comparison.
    QJsonObject data(const HttpAnswer& answer) const
    {
        return QJsonDocument::fromJson(answer.body).object().value("data").toObject();
    }
    // The state of a new authorisation.
    QString startSignIn();
    // Submits the sign-in page's form with these fields (and the state).
    HttpAnswer submitSignInPage(const QString& state,
                                const QList<std::pair<QString, QString>>& fields);

    // Empty until initTestCase fills it; the helpers and cases dereference it without a check.
    std::optional<DevServerProcess> _server;
    QNetworkAccessManager _network;
};

void DevServerAuthTest::initTestCase()
{
    _server.emplace();
}

void DevServerAuthTest::badRequestsNameTheMember_data()
{
    // The last three columns are what the answer must carry. An empty field means that
    // details.field is not compared for that row.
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
    // The e-mail and password are both text here, which leaves the number in device_id as the only
    // member of the wrong type.
    QTest::newRow("numeric device id")
        << "/api/v1/auth/token"
        << QByteArray(R"({"email": "a@b", "password": "p", "device_id": 1})") << 422
        << "validation_error"
        << "device_id";
    // Valid JSON of the wrong shape is refused as a whole with 400, not with the 422 used for a
    // single member, so there is no field to name.
    QTest::newRow("body not an object")
        << "/api/v1/auth/token" << QByteArray("[]") << 400 << "invalid_body"
        << "";
    QTest::newRow("code missing") << "/api/v1/auth/verify-mfa"
                                  << QByteArray(R"({"mfa_token": "x"})") << 422
                                  << "validation_error"
                                  << "code";
    // The redirect address is the one that the successful sign-ins below use, so the refusal has
    // to come from the provider.
    QTest::newRow("unknown provider")
        << "/api/v1/auth/oauth/start"
        << QByteArray(R"({"provider": "github", "redirect_uri": "ketravo://auth/callback"})") << 422
        << "invalid_provider"
        << "provider";
    QTest::newRow("numeric sso e-mail")
        << "/api/v1/auth/sso-check" << QByteArray(R"({"email": 3})") << 422 << "validation_error"
        << "email";
    // The request is well formed, but its token belongs to no challenge: 401, and no member to
    // blame.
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
    // The device "abc" need not exist: the bearer check is expected to answer before anything
    // looks for it.
    QTest::newRow("revoke") << QByteArray("DELETE") << "/api/v1/auth/devices/abc";
    QTest::newRow("delete account") << QByteArray("POST") << "/api/v1/auth/delete-account";
}

void DevServerAuthTest::accountRoutesNeedABearer()
{
    QFETCH(QByteArray, method);
    QFETCH(QString, path);
    // exchange has no parameter for further headers, so the request goes out without
    // Authorization. The "{}" body accompanies the GET and DELETE rows too, which
    // sendCustomRequest allows.
    const HttpAnswer answer = exchange(_network, method, url(path), "{}");
    QCOMPARE(answer.status, 401);
    QCOMPARE(answer.errorObject().value("code").toString(), QStringLiteral("invalid_token"));
}

// Spends five wrong codes on one mfa_token and then sends the right code with it. That last answer
// must complain about the token, not the code, which shows that the challenge itself has ended.
void DevServerAuthTest::fiveWrongCodesEndTheChallenge()
{
    const HttpAnswer signIn = post(
        "/api/v1/auth/token",
        QJsonDocument(QJsonObject{{"email", "totp@ketravo.test"}, {"password", "ketravo-demo"}})
            .toJson());
    const QString token = data(signIn).value("mfa_token").toString();
    // Read before the wrong attempts, both to pick a code that differs from it and to have the
    // right one ready for the last request.
    const QString code = _server->control("/__test/auth/codes", {{"email", "totp@ketravo.test"}})
                             .toObject()
                             .value("code")
                             .toString();
    // The right code could happen to be 000000; then 111111 is sent, so the attempts are wrong in
    // either case.
    const QString wrong = code == "000000" ? "111111" : "000000";
    const QByteArray wrongBody =
        QJsonDocument(QJsonObject{{"mfa_token", token}, {"code", wrong}}).toJson();
    // The fifth attempt must still answer invalid_code; the ended challenge shows only in the
    // request after it.
    for (int attempt = 1; attempt <= 5; ++attempt) {
        const HttpAnswer answer = post("/api/v1/auth/verify-mfa", wrongBody);
        QCOMPARE(answer.errorObject().value("code").toString(), QStringLiteral("invalid_code"));
    }
    const HttpAnswer late =
        post("/api/v1/auth/verify-mfa",
             QJsonDocument(QJsonObject{{"mfa_token", token}, {"code", code}}).toJson());
    QCOMPARE(late.errorObject().value("code").toString(), QStringLiteral("invalid_mfa_token"));
}

// Posts a script element as the e-mail address and expects to get it back as harmless text, then
// asks for the page with a state that was never issued.
void DevServerAuthTest::signInPageEscapesWhatItEchoes()
{
    const HttpAnswer start =
        post("/api/v1/auth/oauth/start",
             R"({"provider": "google", "redirect_uri": "ketravo://auth/callback"})");
    const QUrl authUrl(data(start).value("auth_url").toString());
    const QString state = QUrlQuery(authUrl).queryItemValue("state");

    // Built by hand because post() sends JSON, while this route takes the URL-encoded fields of a
    // form.
    QNetworkRequest request(url("/oauth/authorize"));
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      QByteArrayLiteral("application/x-www-form-urlencoded"));
    QUrlQuery form;
    form.addQueryItem("state", state);
    form.addQueryItem("email", "<script>alert(1)</script>");
    const std::unique_ptr<QNetworkReply> reply(
        _network.post(request, form.toString(QUrl::FullyEncoded).toUtf8()));
    // QTRY_VERIFY keeps the event loop running while it waits; without that the reply would make
    // no progress.
    QTRY_VERIFY(reply->isFinished());
    QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 400);
    const QByteArray page = reply->readAll();
    // Both checks are needed: the first proves that the address is echoed at all, the second that
    // no unescaped copy stands beside it.
    QVERIFY(page.contains("&lt;script&gt;alert(1)&lt;/script&gt;"));
    QVERIFY(!page.contains("<script>"));

    // The unknown state is answered with an HTML page too, not with the JSON error of the API
    // routes.
    const HttpAnswer unknown = exchange(_network, "GET", url("/oauth/authorize?state=nope"));
    QCOMPARE(unknown.status, 400);
    QVERIFY(unknown.header("Content-Type").startsWith("text/html"));
}

// Posts a start request and takes the state from the query of the returned auth_url. An answer
// without that address gives an empty string.
QString DevServerAuthTest::startSignIn()
{
    const HttpAnswer start =
        post("/api/v1/auth/oauth/start",
             R"({"provider": "google", "redirect_uri": "ketravo://auth/callback"})");
    return QUrlQuery(QUrl(data(start).value("auth_url").toString())).queryItemValue("state");
}

// Sends the state, the caller's fields and action=continue as one form, then waits for the reply
// in a local event loop. The answer's error member keeps its default, so callers go by status,
// headers and body.
HttpAnswer DevServerAuthTest::submitSignInPage(const QString& state,
                                               const QList<std::pair<QString, QString>>& fields)
{
    QUrlQuery form;
    form.addQueryItem("state", state);
    for (const auto& [name, value] : fields) {
        form.addQueryItem(name, value);
    }
    form.addQueryItem("action", "continue");
    QNetworkRequest request(url("/oauth/authorize"));
    request.setHeader(QNetworkRequest::ContentTypeHeader,
                      QByteArrayLiteral("application/x-www-form-urlencoded"));
    // A completed sign-in redirects to a ketravo: address, which is not HTTP. With the manual
    // policy the reply ends at the 302 itself, so callers can read its status and Location.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    const std::unique_ptr<QNetworkReply> reply(
        _network.post(request, form.toString(QUrl::FullyEncoded).toUtf8()));
    QEventLoop loop;
    // The reply reports its end through the event loop, so a connection made before exec() cannot
    // miss the signal.
    connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    HttpAnswer answer;
    answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    answer.headers = reply->rawHeaderPairs();
    answer.body = reply->readAll();
    return answer;
}

// An e-mail address alone must not sign in to an existing account.
void DevServerAuthTest::signInPageRefusesWithoutThePassword_data()
{
    QTest::addColumn<QString>("password");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    // The password field is part of the form in both rows; here it has no value, which gets a 400
    // and a message of its own.
    QTest::newRow("no password") << QString() << 400 << "Enter the password.";
    QTest::newRow("wrong password")
        << "not-the-password" << 401 << "The e-mail or password is incorrect.";
}

void DevServerAuthTest::signInPageRefusesWithoutThePassword()
{
    QFETCH(QString, password);
    QFETCH(int, status);
    QFETCH(QString, message);
    const QString state = startSignIn();

    const HttpAnswer refused =
        submitSignInPage(state, {{"email", DevServerProcess::demoEmail}, {"password", password}});

    QCOMPARE(refused.status, status);
    // A Location header could carry a code back to the app, so it must be absent whatever the
    // status says.
    QVERIFY(refused.header("Location").isEmpty());
    QVERIFY2(refused.body.contains(message.toUtf8()), refused.body.constData());
    // The form stays usable: the right password then signs in.
    const HttpAnswer signedIn = submitSignInPage(
        state, {{"email", DevServerProcess::demoEmail}, {"password", _server->demoPassword()}});
    QCOMPARE(signedIn.status, 302);
    // The code differs from run to run, so only the part before it is compared.
    QVERIFY2(signedIn.header("Location").startsWith("ketravo://auth/callback?code="),
             signedIn.header("Location").constData());
}

// Goes through both steps of the page with an account made for this case: first the password, then
// the code, under one state. The code from the final redirect is then exchanged, to prove which
// account was signed in.
void DevServerAuthTest::signInPageAsksForTheSecondFactor()
{
    const QString email = QStringLiteral("page-totp@ketravo.test");
    // The 201 also shows that the address was free; testControls gets a 409 for one that is taken.
    QCOMPARE(post("/__test/auth/users", QJsonDocument(QJsonObject{{"email", email},
                                                                  {"password", "page-pw"},
                                                                  {"mfa_method", "email"}})
                                            .toJson())
                 .status,
             201);
    const QString state = startSignIn();

    const HttpAnswer codeForm =
        submitSignInPage(state, {{"email", email}, {"password", "page-pw"}});
    // The right password alone brings a second form with 200, not the 302 that ends a sign-in.
    QCOMPARE(codeForm.status, 200);
    QVERIFY(codeForm.header("Location").isEmpty());
    // Takes the token from the form so that it can be sent back as a browser would. The pattern
    // wants name directly before value with one space between them, so a change to that markup has
    // to be followed here.
    const QRegularExpressionMatch token =
        QRegularExpression(QStringLiteral("name=\"mfa_token\" value=\"([^\"]+)\""))
            .match(QString::fromUtf8(codeForm.body));
    QVERIFY2(token.hasMatch(), codeForm.body.constData());
    const QString mfaToken = token.captured(1);

    // The trailing x keeps this from matching a code made of digits by chance.
    const HttpAnswer wrong =
        submitSignInPage(state, {{"mfa_token", mfaToken}, {"code", "000000x"}});
    QCOMPARE(wrong.status, 401);
    QVERIFY(wrong.header("Location").isEmpty());
    QVERIFY2(wrong.body.contains("The code is incorrect."), wrong.body.constData());

    const QString code =
        data(post("/__test/auth/codes", QJsonDocument(QJsonObject{{"email", email}}).toJson()))
            .value("code")
            .toString();
    // Uses the same token again after the wrong code: one mistake must not end the challenge.
    const HttpAnswer signedIn = submitSignInPage(state, {{"mfa_token", mfaToken}, {"code", code}});
    QCOMPARE(signedIn.status, 302);
    const QUrlQuery callback(QUrl(QString::fromUtf8(signedIn.header("Location"))));
    const HttpAnswer completed =
        post("/api/v1/auth/oauth/complete",
             QJsonDocument(QJsonObject{{"code", callback.queryItemValue("code")}}).toJson());
    QCOMPARE(data(completed).value("user").toObject().value("email").toString(), email);
}

// Creates a user through the control, tries a duplicate and a bad member, and then signs in as
// that user to see that the workspace given at creation was kept.
void DevServerAuthTest::testControls()
{
    QCOMPARE(exchange(_network, "GET", url("/__test/auth/codes?email=demo@ketravo.test")).status,
             404);
    const HttpAnswer created = post("/__test/auth/users", R"({"email": "new@ketravo.test",
        "password": "pw", "workspaces": [{"account_uuid": "2f5e8c1a-4b7d-4e21-9a3c-6d0b1e7f9a02",
        "role": "manager", "is_guest": true}]})");
    QCOMPARE(created.status, 201);
    // Differs from the address just created only in upper and lower case, so the 409 shows that
    // case does not make a new account.
    QCOMPARE(post("/__test/auth/users", R"({"email": "NEW@ketravo.test"})").status, 409);
    // The address is not one used before in these cases, so the refusal must come from mfa_method,
    // and details.field has to say so.
    QCOMPARE(post("/__test/auth/users", R"({"email": "x@ketravo.test", "mfa_method": "fax"})")
                 .errorObject()
                 .value("details")
                 .toObject()
                 .value("field")
                 .toString(),
             QStringLiteral("mfa_method"));

    const HttpAnswer signIn =
        post("/api/v1/auth/token", R"({"email": "new@ketravo.test", "password": "pw"})");
    // Built by hand, since post() and exchange() cannot carry an Authorization header.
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
    // Exactly the workspace from the creation request: the account gets no further one by default.
    QCOMPARE(workspaces.size(), 1);
    const QJsonObject side = workspaces[0].toObject();
    QCOMPARE(side.value("role").toString(), QStringLiteral("manager"));
    QVERIFY(side.value("is_guest").toBool());
    // The creation request named no apps, so this single entry is supplied by the server.
    QCOMPARE(side.value("apps").toArray().size(), 1);
}

// Runs the cases under a QCoreApplication, which gives them an event loop without needing a
// display. The moc file is included below because the Q_OBJECT class is defined in this source
// file.
QTEST_GUILESS_MAIN(DevServerAuthTest)
#include "test_devserver_auth.moc"
