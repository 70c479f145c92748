#include "platform/linux/browser_web_authenticator.h"

#include "core/next_emission.h"
#include "platform/linux/platform_log.h"

#include <QDebug>
#include <QProcess>
#include <QTimer>
#include <optional>

namespace ketravo {

// One sign-in waiting for its callback. Settles once: with the callback URL,
// or cancelled (replaced, timed out, or the authenticator went away).
class PendingSignIn : public QObject
{
    Q_OBJECT

public:
    explicit PendingSignIn(std::chrono::milliseconds limit)
    {
        _timer.setSingleShot(true);
        connect(&_timer, &QTimer::timeout, this,
                [this] { cancel(QStringLiteral("no callback arrived in time")); });
        _timer.start(limit);
    }

    bool isSettled() const { return _settled; }
    const std::optional<QUrl>& callbackUrl() const { return _callbackUrl; }

    void complete(const QUrl& url)
    {
        if (!_settled) {
            _callbackUrl = url;
            _settle();
        }
    }

    void cancel(const QString& why)
    {
        if (!_settled) {
            qCWarning(webAuthLog).noquote()
                << QStringLiteral("[WebAuth] sign-in cancelled: ") + why;
        }
        _settle();
    }

signals:
    void settled();

private:
    void _settle()
    {
        if (_settled) {
            return;
        }
        _settled = true;
        _timer.stop();
        emit settled();
    }

    QTimer _timer;
    bool _settled = false;
    std::optional<QUrl> _callbackUrl;
};

BrowserWebAuthenticator::BrowserWebAuthenticator()
    : BrowserWebAuthenticator(Options{})
{}

BrowserWebAuthenticator::BrowserWebAuthenticator(Options options)
    : _options(std::move(options))
    , _server(std::make_unique<CallbackUrlServer>(_options.serverName))
{
    QObject::connect(_server.get(), &CallbackUrlServer::callbackReceived, _server.get(),
                     [this](const QUrl& url) {
                         if (_pending) {
                             _pending->complete(url);
                         }
                     });
}

BrowserWebAuthenticator::~BrowserWebAuthenticator()
{
    if (_pending) {
        _pending->cancel(QStringLiteral("the app is closing"));
    }
}

QCoro::Task<QUrl> BrowserWebAuthenticator::authenticate(QUrl url)
{
    if (_pending) {
        _pending->cancel(QStringLiteral("a new sign-in started"));
    }
    // The page comes from the server; anything but a web page would have
    // xdg-open hand a local file or another scheme's handler to the user.
    if (!url.isValid() || (url.scheme() != u"https" && url.scheme() != u"http")) {
        qCWarning(webAuthLog).noquote()
            << "[WebAuth] refused to open a sign-in page that is not http(s)";
        throw OAuthCancelled();
    }
    if (!_server->listen()) {
        throw OAuthCancelled();
    }

    auto pending = std::make_shared<PendingSignIn>(_options.timeLimit);
    _pending = pending;
    CallbackUrlServer* server = _server.get();
    // Once this sign-in settles, and no newer one took its place, nobody needs
    // the socket any more; connected to the server so it ends with it.
    QObject::connect(pending.get(), &PendingSignIn::settled, server,
                     [this, server, settledOne = pending.get()] {
                         if (_pending.get() == settledOne) {
                             server->close();
                         }
                     });

    if (!_openBrowser(url)) {
        pending->cancel(QStringLiteral("the browser could not be started"));
    }
    if (!pending->isSettled()) {
        co_await nextEmission(pending.get(), &PendingSignIn::settled);
    }
    // From here on only `pending` is used: the authenticator may be gone.
    if (!pending->callbackUrl()) {
        throw OAuthCancelled();
    }
    const QUrl callback = *pending->callbackUrl();
    co_return callback;
}

bool BrowserWebAuthenticator::_openBrowser(const QUrl& url) const
{
    if (_options.browserCommand.isEmpty()) {
        return false;
    }
    QStringList arguments = _options.browserCommand.mid(1);
    arguments.append(url.toString(QUrl::FullyEncoded));
    return QProcess::startDetached(_options.browserCommand.first(), arguments);
}

} // namespace ketravo

#include "browser_web_authenticator.moc"
