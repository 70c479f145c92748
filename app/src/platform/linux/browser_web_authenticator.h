#pragma once
// The web sign-in session on the desktop: the authorisation page opens in the
// user's default browser (through `xdg-open`, started detached with the URL as
// its own argument, never through a shell), and the provider's redirect to
// ketravo://… comes back through the desktop's scheme handler: a second app
// process forwards it to the CallbackUrlServer this authenticator listens on
// while a sign-in waits. Only http and https pages are opened.
//
// One sign-in waits at a time: a new one cancels the one still waiting. A
// sign-in that gets no callback within the time limit (300 s) is cancelled.

#include "auth/web_authenticator.h"
#include "platform/linux/callback_url_server.h"

#include <QStringList>
#include <chrono>
#include <memory>

namespace ketravo {

class PendingSignIn;

class BrowserWebAuthenticator : public WebAuthenticator
{
public:
    struct Options
    {
        // Program and leading arguments that open a URL; the URL is appended.
        QStringList browserCommand = {QStringLiteral("xdg-open")};
        QString serverName = CallbackUrlServer::defaultName();
        std::chrono::milliseconds timeLimit = std::chrono::seconds(300);
    };

    BrowserWebAuthenticator();
    explicit BrowserWebAuthenticator(Options options);
    ~BrowserWebAuthenticator() override;

    BrowserWebAuthenticator(const BrowserWebAuthenticator&) = delete;
    BrowserWebAuthenticator& operator=(const BrowserWebAuthenticator&) = delete;

    QCoro::Task<QUrl> authenticate(QUrl url) override;

private:
    bool _openBrowser(const QUrl& url) const;

    Options _options;
    std::unique_ptr<CallbackUrlServer> _server;
    std::shared_ptr<PendingSignIn> _pending;
};

} // namespace ketravo
