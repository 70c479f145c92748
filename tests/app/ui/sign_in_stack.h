#pragma once
// The session controller over the real repository and a private dev server, with
// stand-ins only for what a test machine cannot do: the biometric reader, the
// Apple ID sheet and the browser (which records the page it was sent to and is
// closed at once). The secrets live in memory, so a restart keeps them like the
// keychain would.

#include "api/api_client.h"
#include "auth/auth_controller.h"
#include "auth/auth_repository.h"
#include "auth/biometric_preference_store.h"
#include "auth/http_auth_api.h"
#include "auth/oauth_coordinator.h"
#include "auth/platform_device_identity_provider.h"
#include "auth/secure_token_store.h"
#include "await_task.h"
#include "dev_server_process.h"
#include "memory_secure_store.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QUrl>
#include <memory>

namespace ketravo::test {

class StandInBiometrics : public BiometricAuthenticator
{
public:
    bool available = true;
    BiometricKind enrolled = BiometricKind::fingerprint;
    bool answer = false;
    int asked = 0;

    QCoro::Task<bool> isAvailable() override
    {
        const bool result = available;
        co_return result;
    }
    QCoro::Task<BiometricKind> kind() override
    {
        const BiometricKind result = available ? enrolled : BiometricKind::none;
        co_return result;
    }
    QCoro::Task<bool> authenticate(QString) override
    {
        ++asked;
        const bool result = answer;
        co_return result;
    }
};

// The browser a user closes straight away; it remembers where it was sent.
class ClosedBrowser : public WebAuthenticator
{
public:
    QList<QUrl> opened;

    QCoro::Task<QUrl> authenticate(QUrl url) override
    {
        opened << url;
        throw OAuthCancelled();
        co_return QUrl();
    }
};

class SignInStack
{
public:
    static constexpr const char* password = "screen-password";
    static inline const QString demoWorkspace =
        QStringLiteral("2f5e8c1a-4b7d-4e21-9a3c-6d0b1e7f9a01");
    static inline const QString sideProjectWorkspace =
        QStringLiteral("2f5e8c1a-4b7d-4e21-9a3c-6d0b1e7f9a02");

    explicit SignInStack(DevServerProcess& server)
        : _server(server)
    {
        restart();
    }

    ~SignInStack() { _tearDown(); }

    AuthController& controller() { return *_controller; }
    StandInBiometrics& biometrics() { return _biometrics; }
    ClosedBrowser& browser() { return _browser; }
    MemorySecureStore& secrets() { return *_secrets; }

    // A new account with a password of `password`; `mfaMethod` empty for none. Accounts
    // outlive the server's reset, so every address is new to the process.
    QString createUser(const QString& name, const QStringList& workspaces,
                       const QString& mfaMethod = QString(), const QString& phone = QString())
    {
        const QString email = name + QString::number(++accounts) + QStringLiteral("@ketravo.test");
        QJsonArray memberships;
        for (const QString& workspace : workspaces) {
            memberships.append(QJsonObject{{"account_uuid", workspace}});
        }
        QJsonObject body{{"email", email}, {"password", password}, {"workspaces", memberships}};
        if (!mfaMethod.isEmpty()) {
            body.insert("mfa_method", mfaMethod);
        }
        if (!phone.isEmpty()) {
            body.insert("phone", phone);
        }
        _server.control(QStringLiteral("/__test/auth/users"), body);
        return email;
    }

    QString codeFor(const QString& email) const
    {
        return _server.control("/__test/auth/codes", {{"email", email}})
            .toObject()
            .value("code")
            .toString();
    }

    // A fresh process over the same secrets, as the next start of the app.
    void restart()
    {
        _tearDown();
        _tokens = std::make_unique<SecureTokenStore>(_secrets);
        _client = std::make_unique<ApiClient>(
            AppConfig(AppEnvironment::localDev, _server.baseUrl().toString()), *_tokens);
        _api = std::make_unique<HttpAuthApi>(*_client);
        _identity = std::make_unique<PlatformDeviceIdentityProvider>(
            _secrets, QStringLiteral("0.1.0-dev"), [] { return QStringLiteral("screen-box"); });
        _repository = std::make_unique<AuthRepository>(*_api, *_tokens, *_identity);
        _client->setRefreshSession([this] { return _repository->refreshSession(); });
        _preference = std::make_unique<SecureBiometricPreferenceStore>(_secrets);
        _oauth = std::make_unique<OAuthCoordinator>(*_repository, _browser);
        _controller = std::make_unique<AuthController>(*_repository, *_oauth, _apple, _biometrics,
                                                       *_preference);
    }

private:
    void _tearDown()
    {
        _controller.reset();
        _oauth.reset();
        _preference.reset();
        _repository.reset();
        _identity.reset();
        _api.reset();
        _client.reset();
        _tokens.reset();
    }

    DevServerProcess& _server;
    std::shared_ptr<MemorySecureStore> _secrets = std::make_shared<MemorySecureStore>();
    StandInBiometrics _biometrics;
    UnavailableAppleAuthenticator _apple;
    ClosedBrowser _browser;
    static inline int accounts = 0;

    std::unique_ptr<SecureTokenStore> _tokens;
    std::unique_ptr<ApiClient> _client;
    std::unique_ptr<HttpAuthApi> _api;
    std::unique_ptr<PlatformDeviceIdentityProvider> _identity;
    std::unique_ptr<AuthRepository> _repository;
    std::unique_ptr<SecureBiometricPreferenceStore> _preference;
    std::unique_ptr<OAuthCoordinator> _oauth;
    std::unique_ptr<AuthController> _controller;
};

} // namespace ketravo::test
