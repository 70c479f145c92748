// The account records read from server answers: a member of the wrong JSON
// type (or a missing required one) fails the record with an error naming it,
// while the documented fallbacks hold (tenant or user that is not an object,
// unreadable dates, non-object list entries); role and provider mapping;
// token expiry; sign-in outcome discrimination; identifiers of any scalar type;
// request bodies; and text forms that never show a token or a password.

#include "auth/models/auth_record_error.h"
#include "auth/models/auth_tokens.h"
#include "auth/models/device.h"
#include "auth/models/login.h"
#include "auth/models/single_sign_on.h"
#include "auth/models/user.h"
#include "auth/models/workspace.h"

#include <QTest>
#include <functional>

using namespace ketravo;

namespace {

// A fixed local time handed to the parsers as the moment of parsing, so that a lifetime such as
// 3600 seconds has one exact expected expiry, 11:00 on the same day. With the real clock the
// expected values could not be written down.
const QDateTime parseMoment(QDate(2026, 5, 4), QTime(10, 0));

// Parses the JSON text as the named record and drops the result.
void parseAs(const QString& record, const Json& json)
{
    // Each parser is wrapped in a lambda so that all share one signature and the returned record
    // can be thrown away: the callers care only whether building it throws. The keys are the texts
    // used in the "record" column, so a new row for another record needs an entry here first.
    const std::map<QString, std::function<void(const Json&)>> parsers{
        {"AuthTokens", [](const Json& j) { authTokensFromData(j); }},
        {"User", [](const Json& j) { User::fromJson(j); }},
        {"Tenant", [](const Json& j) { Tenant::fromJson(j); }},
        {"Workspace", [](const Json& j) { Workspace::fromJson(j); }},
        {"WorkspacesResult", [](const Json& j) { WorkspacesResult::fromData(j); }},
        {"SwitchWorkspaceResult", [](const Json& j) { SwitchWorkspaceResult::fromData(j); }},
        {"Device", [](const Json& j) { Device::fromJson(j); }},
        {"LoginOutcome", [](const Json& j) { LoginOutcome::fromData(j); }},
        {"SsoCheckResult", [](const Json& j) { SsoCheckResult::fromJson(j); }},
        {"OAuthStartResponse", [](const Json& j) { OAuthStartResponse::fromJson(j); }},
    };
    // `at` throws std::out_of_range for a name that has no entry, which the AuthRecordError
    // handler of the calling test does not catch, so a misspelt record name cannot pass as an
    // expected failure.
    parsers.at(record)(json);
}

// Shortens the inline answers below. The text must be well-formed JSON, since these tests concern
// the members of an answer and not its syntax.
Json json(const char* text)
{
    return Json::parse(text);
}

} // namespace

// Qt Test runs the private slots as test functions. A slot whose name ends in `_data` is not a
// test itself: it fills the table for the slot with the same name without the suffix, which then
// runs once for each row. Renaming one of a pair without the other separates the test from its
// rows.
class AuthRecordsTest : public QObject
{
    Q_OBJECT

private slots:
    void wrongTypesFailTheRecord_data();
    void wrongTypesFailTheRecord();
    void documentedFallbacksDoNotFail();
    void roleMapping_data();
    void roleMapping();
    void tokenExpiry_data();
    void tokenExpiry();
    void switchResultTakesOnlyTheLifetime();
    void loginOutcomeDiscrimination_data();
    void loginOutcomeDiscrimination();
    void identifiersAndAlternativeNames();
    void providerMapping_data();
    void providerMapping();
    void loginRequestBody();
    void textForms();
    void textFormsNeverShowSecrets();
};

void AuthRecordsTest::wrongTypesFailTheRecord_data()
{
    // The column names and types must agree with the QFETCH calls in the test function. The last
    // column holds the member that the error has to name.
    QTest::addColumn<QString>("record");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("member");

    // Converts the literals to the column types. The values must be streamed in the order in which
    // the columns were added.
    const auto row = [](const char* name, const char* record, const char* answer,
                        const char* member) {
        QTest::newRow(name) << QString(record) << QByteArray(answer) << QString(member);
    };
    row("tokens: numeric access token", "AuthTokens",
        R"({"access_token": 12, "refresh_token": "r"})", "access_token");
    row("tokens: no refresh token", "AuthTokens", R"({"access_token": "a"})", "refresh_token");
    // A null in a required member is treated like a missing one, so it fails just as the row above
    // does.
    row("tokens: null refresh token", "AuthTokens",
        R"({"access_token": "a", "refresh_token": null})", "refresh_token");
    row("user: numeric email", "User", R"({"uuid": "u", "email": 5})", "email");
    // An identifier may be a number, which is turned into text, but an object has no such form and
    // fails.
    row("user: uuid as object", "User", R"({"uuid": {"v": 1}, "email": "a@b"})", "uuid");
    row("user: name as flag", "User", R"({"uuid": "u", "name": true})", "name");
    row("tenant: numeric slug", "Tenant", R"({"uuid": "t", "name": "T", "slug": 3})", "slug");
    row("tenant: name as list", "Tenant", R"({"uuid": "t", "name": ["T"]})", "name");
    row("workspace: current as text", "Workspace", R"({"is_current": "yes"})", "is_current");
    // Numbers are not read as truth values: 1 fails here instead of counting as true.
    row("workspace: guest as number", "Workspace", R"({"is_guest": 1})", "is_guest");
    row("workspace: apps as object", "Workspace", R"({"apps": {"slug": "notes"}})", "apps");
    row("workspace: numeric role", "Workspace", R"({"role": 1})", "role");
    row("workspace: numeric slug", "Workspace", R"({"slug": 7})", "slug");
    // The list itself is valid and the fault lies in one of its entries, so the error names the
    // inner member `slug` and not `apps`.
    row("workspace: app with numeric slug", "Workspace", R"({"apps": [{"slug": 1}]})", "slug");
    row("workspaces: list as object", "WorkspacesResult", R"({"workspaces": {}})", "workspaces");
    row("workspaces: numeric current uuid", "WorkspacesResult",
        R"({"workspaces": [], "current_account_uuid": 9})", "current_account_uuid");
    row("switch: no access token", "SwitchWorkspaceResult", R"({"expires_in": 60})",
        "access_token");
    row("device: current as text", "Device", R"({"uid": "d", "current": "true"})", "current");
    row("device: numeric name", "Device", R"({"uid": "d", "device_name": 4})", "device_name");
    row("device: uid as list", "Device", R"({"uid": ["d"]})", "uid");
    row("device: numeric platform", "Device", R"({"uid": "d", "platform": 1})", "platform");
    row("login: numeric mfa token", "LoginOutcome", R"({"mfa_required": true, "mfa_token": 3})",
        "mfa_token");
    // The flag alone is enough to choose the second-factor outcome, and there the token is
    // required.
    row("login: mfa required without token", "LoginOutcome", R"({"mfa_required": true})",
        "mfa_token");
    // There is no flag here. The token's presence selects the second-factor outcome, so
    // `mfa_method` is read and its type checked.
    row("login: numeric mfa method", "LoginOutcome", R"({"mfa_token": "m", "mfa_method": 2})",
        "mfa_method");
    row("login: success with numeric access token", "LoginOutcome",
        R"({"access_token": 1, "refresh_token": "r"})", "access_token");
    // A user that is an object is parsed in full, so a bad member inside it fails the whole
    // sign-in answer. A user that is no object at all is merely left out, as
    // documentedFallbacksDoNotFail shows.
    row("login: user with numeric email", "LoginOutcome",
        R"({"access_token": "a", "refresh_token": "r", "user": {"email": 1}})", "email");
    row("sso: available as text", "SsoCheckResult", R"({"sso_available": "true"})",
        "sso_available");
    row("sso: numeric provider", "SsoCheckResult", R"({"provider": 1})", "provider");
    row("sso: numeric init url", "SsoCheckResult", R"({"sso_init_url": 1})", "sso_init_url");
    // A number would be accepted here and turned into text; an object is not.
    row("oauth: address as object", "OAuthStartResponse", R"({"auth_url": {}})", "auth_url");
    row("oauth: numeric provider", "OAuthStartResponse", R"({"auth_url": "x", "provider": 1})",
        "provider");
}

void AuthRecordsTest::wrongTypesFailTheRecord()
{
    QFETCH(QString, record);
    QFETCH(QByteArray, answer);
    QFETCH(QString, member);
    try {
        parseAs(record, Json::parse(answer.toStdString()));
        // Reached only when nothing was thrown, meaning the record accepted an answer it has to
        // refuse.
        QFAIL("the record was built");
    } catch (const AuthRecordError& error) {
        // The backquotes are part of the search so that a longer name cannot match by accident: a
        // plain search for uid would also succeed on an error that names uuid.
        QVERIFY2(QString::fromUtf8(error.what()).contains('`' + member + '`'), error.what());
    }
}

void AuthRecordsTest::documentedFallbacksDoNotFail()
{
    // A tenant given as text leaves the user without a tenant, and the rest of the record is still
    // read.
    const User user = User::fromJson(json(R"({"uuid": "u", "email": "a@b", "tenant": "t1"})"));
    QVERIFY(!user.tenant);

    const LoginSuccess success =
        LoginSuccess::fromData(json(R"({"access_token": "a", "refresh_token": "r", "user": 5})"));
    QVERIFY(!success.user);

    // The text entry "notes" is skipped and the object after it is kept, so one app remains. An
    // absent list gives an empty one, whereas a value of another type in `apps` fails the record.
    const Workspace workspace =
        Workspace::fromJson(json(R"({"account_uuid": "w", "apps": ["notes", {"slug": "tasks"}]})"));
    QCOMPARE(workspace.apps.size(), std::size_t(1));
    QCOMPARE(workspace.apps[0].slug, QStringLiteral("tasks"));
    QVERIFY(Workspace::fromJson(json(R"({"account_uuid": "w"})")).apps.empty());

    // Of the five entries, 1 and null are dropped, which leaves a, b and c. Both b and c claim to
    // be current, and the first in list order wins. With no workspaces at all, current() gives
    // nothing, so its result has to be tested before use.
    const WorkspacesResult result = WorkspacesResult::fromData(
        json(R"({"workspaces": [1, {"account_uuid": "a"}, null, {"account_uuid": "b",
                 "is_current": true}, {"account_uuid": "c", "is_current": true}]})"));
    QCOMPARE(result.workspaces.size(), std::size_t(3));
    QCOMPARE(result.current()->accountUuid, QStringLiteral("b"));
    QVERIFY(!WorkspacesResult::fromData(json("{}")).current());

    // Text that is not a date and a value that is not text both give no date, without an error.
    const Device device = Device::fromJson(json(R"({"uid": "d", "last_seen_at": "yesterday"})"));
    QVERIFY(!device.lastSeenAt);
    QVERIFY(!Device::fromJson(json(R"({"uid": "d", "last_seen_at": 17})")).lastSeenAt);

    // An empty list is not an object either, so it counts as no user.
    const SwitchWorkspaceResult switched =
        SwitchWorkspaceResult::fromData(json(R"({"access_token": "a", "user": []})"));
    QVERIFY(!switched.user);
}

void AuthRecordsTest::roleMapping_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<WorkspaceRole>("role");
    QTest::newRow("admin") << QByteArray(R"({"role": "admin"})") << WorkspaceRole::admin;
    QTest::newRow("manager") << QByteArray(R"({"role": "manager"})") << WorkspaceRole::manager;
    QTest::newRow("user") << QByteArray(R"({"role": "user"})") << WorkspaceRole::user;
    // Role names are matched case-sensitively, so "Admin" does not grant the admin role.
    QTest::newRow("capitalised") << QByteArray(R"({"role": "Admin"})") << WorkspaceRole::user;
    QTest::newRow("unknown") << QByteArray(R"({"role": "owner"})") << WorkspaceRole::user;
    // Null, absent and unknown roles all end as the plain user role. A role of the wrong type,
    // such as a number, is an error instead.
    QTest::newRow("null") << QByteArray(R"({"role": null})") << WorkspaceRole::user;
    QTest::newRow("absent") << QByteArray("{}") << WorkspaceRole::user;
}

void AuthRecordsTest::roleMapping()
{
    QFETCH(QByteArray, answer);
    QFETCH(WorkspaceRole, role);
    QCOMPARE(Workspace::fromJson(Json::parse(answer.toStdString())).role, role);
}

// The rows fix the order of the sources: a numeric `expires_in` first, then
// `access_token_expires_at`, then `expires_at`. A source that is null or, for the lifetime, not a
// number passes the choice on to the next one.
void AuthRecordsTest::tokenExpiry_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<std::optional<QDateTime>>("expiry");

    const QDateTime instant(QDate(2030, 1, 2), QTime(3, 4, 5), Qt::UTC);
    QTest::newRow("lifetime in seconds")
        << QByteArray(R"({"expires_in": 3600})") << std::optional(parseMoment.addSecs(3600));
    // The fraction is cut off, not rounded: 59.9 becomes 59 seconds and not 60.
    QTest::newRow("fractional lifetime is truncated")
        << QByteArray(R"({"expires_in": 59.9})") << std::optional(parseMoment.addSecs(59));
    QTest::newRow("lifetime wins over an instant")
        << QByteArray(R"({"expires_in": 10, "expires_at": "2030-01-02T03:04:05Z"})")
        << std::optional(parseMoment.addSecs(10));
    QTest::newRow("instant in UTC")
        << QByteArray(R"({"expires_at": "2030-01-02T03:04:05Z"})") << std::optional(instant);
    // 05:04:05 at two hours ahead of UTC is 03:04:05 UTC, the same moment as the row above.
    // QDateTime compares moments, so the offset must be applied when reading.
    QTest::newRow("instant with an offset")
        << QByteArray(R"({"expires_at": "2030-01-02T05:04:05+02:00"})") << std::optional(instant);
    QTest::newRow("access token instant first")
        << QByteArray(R"({"access_token_expires_at": "2030-01-02T03:04:05Z",
                          "expires_at": "2031-01-01T00:00:00Z"})")
        << std::optional(instant);
    QTest::newRow("null access token instant falls back")
        << QByteArray(R"({"access_token_expires_at": null,
                          "expires_at": "2030-01-02T03:04:05Z"})")
        << std::optional(instant);
    // A lifetime of the wrong type does not fail the record, unlike most members; it is ignored in
    // favour of the instant.
    QTest::newRow("lifetime as text falls back to the instant")
        << QByteArray(R"({"expires_in": "3600", "expires_at": "2030-01-02T03:04:05Z"})")
        << std::optional(instant);
    QTest::newRow("unparseable instant")
        << QByteArray(R"({"expires_at": "soon"})") << std::optional<QDateTime>();
    // A number is not taken as seconds since 1970, so the tokens have no known expiry.
    QTest::newRow("numeric instant")
        << QByteArray(R"({"expires_at": 1893553445})") << std::optional<QDateTime>();
    QTest::newRow("neither") << QByteArray("{}") << std::optional<QDateTime>();
}

void AuthRecordsTest::tokenExpiry()
{
    QFETCH(QByteArray, answer);
    QFETCH(std::optional<QDateTime>, expiry);
    Json data = Json::parse(answer.toStdString());
    // Both tokens are required, so they are added here and the rows can show just the members that
    // decide the expiry.
    data["access_token"] = "a";
    data["refresh_token"] = "r";
    const AuthTokens tokens = authTokensFromData(data, parseMoment);
    // Presence is compared first. QCOMPARE leaves the function on a mismatch, so the dereference
    // below happens only when both sides hold a value.
    QCOMPARE(tokens.expiry.has_value(), expiry.has_value());
    if (expiry) {
        QCOMPARE(*tokens.expiry, *expiry);
    }
}

// Unlike the token record, the answer to a workspace switch takes its expiry from `expires_in`
// alone: 900 seconds after 10:00 gives 10:15, while an `expires_at` is ignored and leaves the
// expiry empty.
void AuthRecordsTest::switchResultTakesOnlyTheLifetime()
{
    const SwitchWorkspaceResult withLifetime =
        SwitchWorkspaceResult::fromData(json(R"({"access_token": "a", "expires_in": 900,
            "user": {"uuid": "u", "email": "a@b", "tenant": {"uuid": "t", "name": "T"}}})"),
                                        parseMoment);
    QCOMPARE(withLifetime.expiry, std::optional(parseMoment.addSecs(900)));
    QCOMPARE(withLifetime.user->tenant->name, QStringLiteral("T"));
    const SwitchWorkspaceResult withInstant = SwitchWorkspaceResult::fromData(
        json(R"({"access_token": "a", "expires_at": "2030-01-02T03:04:05Z"})"), parseMoment);
    QVERIFY(!withInstant.expiry);
}

void AuthRecordsTest::loginOutcomeDiscrimination_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<bool>("mfa");
    // The token alone marks a second-factor answer, even without the flag.
    QTest::newRow("token without flag")
        << QByteArray(R"({"mfa_token": "m", "mfa_method": "email", "mfa_hint": "a@b"})") << true;
    QTest::newRow("flag and token")
        << QByteArray(R"({"mfa_required": true, "mfa_token": "m"})") << true;
    QTest::newRow("flag false, no token")
        << QByteArray(R"({"mfa_required": false, "access_token": "a", "refresh_token": "r"})")
        << false;
    // Only the JSON value true sets the flag. Text, numbers and objects are neither read as true
    // nor treated as errors, so these answers go on to be read as a completed sign-in.
    QTest::newRow("flag as the text true")
        << QByteArray(R"({"mfa_required": "true", "access_token": "a", "refresh_token": "r"})")
        << false;
    QTest::newRow("flag as the number 1")
        << QByteArray(R"({"mfa_required": 1, "access_token": "a", "refresh_token": "r"})") << false;
    QTest::newRow("flag as an object")
        << QByteArray(R"({"mfa_required": {}, "access_token": "a", "refresh_token": "r"})")
        << false;
    // A null token counts as absent and does not select the second-factor outcome.
    QTest::newRow("null token")
        << QByteArray(R"({"mfa_token": null, "access_token": "a", "refresh_token": "r"})") << false;
    QTest::newRow("plain tokens") << QByteArray(R"({"access_token": "a", "refresh_token": "r"})")
                                  << false;
}

void AuthRecordsTest::loginOutcomeDiscrimination()
{
    QFETCH(QByteArray, answer);
    QFETCH(bool, mfa);
    const LoginOutcome outcome = LoginOutcome::fromData(Json::parse(answer.toStdString()));
    // The two accessors return pointers, and for any answer one of them is null and the other is
    // not. The checks below dereference the one that these lines have shown to be set.
    QCOMPARE(outcome.mfaRequired() != nullptr, mfa);
    QCOMPARE(outcome.success() != nullptr, !mfa);
    if (mfa) {
        QCOMPARE(outcome.mfaRequired()->mfaToken, QStringLiteral("m"));
    } else {
        QCOMPARE(outcome.success()->tokens.accessToken, QStringLiteral("a"));
    }
}

void AuthRecordsTest::identifiersAndAlternativeNames()
{
    // Uses the alternative member names throughout. The numeric identifier 42 becomes the text
    // "42".
    const Device numeric = Device::fromJson(json(R"({"id": 42, "name": "Laptop",
        "last_used_at": "2026-01-01T12:00:00Z", "is_current": true})"));
    QCOMPARE(numeric.id, QStringLiteral("42"));
    QCOMPARE(numeric.name, std::optional<QString>("Laptop"));
    QCOMPARE(*numeric.lastSeenAt, QDateTime(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC));
    QVERIFY(numeric.isCurrent);

    // When both names are present, the preferred one wins by being there, not by its value:
    // `current` is false and still overrides a true `is_current`.
    const Device preferred = Device::fromJson(json(R"({"uid": "abc", "id": 1, "device_name": "A",
        "name": "B", "current": false, "is_current": true})"));
    QCOMPARE(preferred.id, QStringLiteral("abc"));
    QCOMPARE(preferred.name, std::optional<QString>("A"));
    QVERIFY(!preferred.isCurrent);

    // An empty name is passed over for display, so the address is shown. Numeric identifiers
    // become text in the nested tenant as well.
    const User user = User::fromJson(json(R"({"id": 7, "email": "a@b", "name": "",
        "tenant": {"id": 3, "name": "Acme"}})"));
    QCOMPARE(user.id, QStringLiteral("7"));
    QCOMPARE(user.tenant->id, QStringLiteral("3"));
    QCOMPARE(user.displayName(), QStringLiteral("a@b"));
    QCOMPARE(User::fromJson(json(R"({"uuid": "u", "id": 7, "name": "Ada"})")).id,
             QStringLiteral("u"));
    QCOMPARE(User::fromJson(json(R"({"name": "Ada"})")).displayName(), QStringLiteral("Ada"));
    // A user without any identifier is still built, with an empty one.
    QCOMPARE(User::fromJson(json("{}")).id, QString());

    // The two tenants differ only in the slug, so equality has to include it. An absent slug is
    // read as no value, which makes the parsed tenant equal to `a`.
    const Tenant a{"t", "T", std::nullopt};
    const Tenant b{"t", "T", QStringLiteral("t-slug")};
    QVERIFY(a != b);
    QVERIFY(a == Tenant::fromJson(json(R"({"uuid": "t", "name": "T"})")));
    // Equal tenants must hash alike, or lookups in a QHash or QSet would miss them.
    QCOMPARE(qHash(a), qHash(Tenant{"t", "T", std::nullopt}));

    QCOMPARE(OAuthStartResponse::fromJson(json(R"({"auth_url": 5})")).authUrl, QStringLiteral("5"));
    // A missing address gives an empty text, not an error, so callers have to check for it.
    QCOMPARE(OAuthStartResponse::fromJson(json("{}")).authUrl, QString());
}

void AuthRecordsTest::providerMapping_data()
{
    QTest::addColumn<QString>("wire");
    QTest::addColumn<std::optional<OAuthProvider>>("provider");
    QTest::newRow("google") << "google" << std::optional(OAuthProvider::google);
    QTest::newRow("microsoft") << "microsoft" << std::optional(OAuthProvider::microsoft);
    QTest::newRow("sso") << "sso" << std::optional(OAuthProvider::sso);
    // A provider the client does not know gives no provider and leaves the rest of the answer
    // readable; only a value of the wrong type fails.
    QTest::newRow("other") << "okta" << std::optional<OAuthProvider>();
    QTest::newRow("capitalised") << "Google" << std::optional<OAuthProvider>();
}

void AuthRecordsTest::providerMapping()
{
    QFETCH(QString, wire);
    QFETCH(std::optional<OAuthProvider>, provider);
    Json answer{{"sso_available", true}, {"require_sso", true}, {"provider", wire.toStdString()}};
    const SsoCheckResult result = SsoCheckResult::fromJson(answer);
    QCOMPARE(result.provider, provider);
    QVERIFY(result.ssoAvailable && result.requireSso);
    if (provider) {
        // The round trip back to the wire name is checked only for known providers, since an
        // unknown name is not kept in `provider`.
        QCOMPARE(oauthProviderName(*provider), wire);
    }
    // An empty answer means that single sign-on is neither available nor required.
    const SsoCheckResult empty = SsoCheckResult::fromJson(json("{}"));
    QVERIFY(!empty.ssoAvailable && !empty.requireSso && !empty.provider && !empty.accountUuid);
}

void AuthRecordsTest::loginRequestBody()
{
    const DeviceIdentity named{"dev-1", QStringLiteral("box"), "linux", "0.1.0-dev"};
    const Json withName =
        LoginRequest::withDevice(named, QStringLiteral("a@b"), QStringLiteral("pw")).toJson();
    // The dumped text is compared, so the order of the members matters as well as their values.
    // That order is not alphabetical, so a Json type that sorts its keys would fail here.
    QCOMPARE(withName.dump(), std::string(R"({"email":"a@b","password":"pw","device_name":"box",)"
                                          R"("device_id":"dev-1","platform":"linux",)"
                                          R"("app_version":"0.1.0-dev"})"));
    const DeviceIdentity unnamed{"dev-1", std::nullopt, "linux", "0.1.0-dev"};
    const Json withoutName =
        LoginRequest::withDevice(unnamed, QStringLiteral("a@b"), QStringLiteral("pw")).toJson();
    // An unnamed device leaves the member out instead of sending null. The five that remain are
    // email, password, device_id, platform and app_version.
    QVERIFY(!withoutName.contains("device_name"));
    QCOMPARE(withoutName.size(), std::size_t(5));
}

void AuthRecordsTest::textForms()
{
    // A missing name is shown as "unnamed", and a missing current flag as false.
    QCOMPARE(Device::fromJson(json(R"({"id": 42})")).toString(),
             QStringLiteral("Device(42, unnamed, current: false)"));
    // The tenant appears by its identifier, not by its name.
    QCOMPARE(User::fromJson(json(R"({"uuid": "u1", "email": "a@b", "tenant": {"uuid": "t1"}})"))
                 .toString(),
             QStringLiteral("User(u1, a@b, tenant: t1)"));
    QCOMPARE(Tenant::fromJson(json(R"({"uuid": "t1", "name": "Acme"})")).toString(),
             QStringLiteral("Tenant(t1, Acme)"));
    QCOMPARE(Workspace::fromJson(json(R"({"account_uuid": "w1", "name": "Home",
                 "role": "manager", "is_current": true})"))
                 .toString(),
             QStringLiteral("Workspace(w1, Home, role: manager, current: true)"));
}

void AuthRecordsTest::textFormsNeverShowSecrets()
{
    // Each secret is a distinct marker that none of the text forms would contain by chance, so
    // finding one in a text proves a leak.
    const QString access = QStringLiteral("ACCESS-SECRET");
    const QString refresh = QStringLiteral("REFRESH-SECRET");
    const QString password = QStringLiteral("PASSWORD-SECRET");
    const QString mfa = QStringLiteral("MFA-SECRET");
    // One answer serves three records, because each reads the members it knows. Having no
    // second-factor member, it is read as a completed sign-in by LoginOutcome.
    const Json tokens{{"access_token", access.toStdString()},
                      {"refresh_token", refresh.toStdString()},
                      {"expires_at", "2030-01-02T03:04:05Z"},
                      {"user", {{"uuid", "u"}, {"email", "a@b"}}}};

    // No parsing moment is needed, because the expiry comes from a fixed instant and the expected
    // text does not depend on the clock.
    QCOMPARE(authTokensFromData(tokens).toString(),
             QStringLiteral("AuthTokens(access: <redacted>, refresh: <redacted>, "
                            "expiry: 2030-01-02T03:04:05Z)"));
    const QStringList texts{
        authTokensFromData(tokens).toString(),
        LoginOutcome::fromData(tokens).toString(),
        LoginOutcome::fromData(Json{{"mfa_token", mfa.toStdString()}}).toString(),
        SwitchWorkspaceResult::fromData(tokens).toString(),
        LoginRequest{"a@b", password, std::nullopt, "d", "linux", "0.1.0-dev"}.toString(),
    };
    for (const QString& text : texts) {
        // Every text is searched for all four secrets, not just its own.
        for (const QString& secret : {access, refresh, password, mfa}) {
            QVERIFY2(!text.contains(secret), qPrintable(text));
        }
        // Also requires the marker, so that a text form which silently drops its secret fields, or
        // comes out empty, does not pass.
        QVERIFY2(text.contains(QStringLiteral("<redacted>")), qPrintable(text));
    }
}

// Generates a main function without an application object, as these tests need no event loop. The
// generated moc code has to be included below because a class with Q_OBJECT is defined in this
// source file and not in a header.
QTEST_APPLESS_MAIN(AuthRecordsTest)
#include "test_auth_records.moc"
