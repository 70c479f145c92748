/*
 * Finds out where a recording can be played from by sending a HEAD request and reading its status.
 * A redirect yields the storage link it names, and a 200 yields the asked address itself. Failures
 * become an AudioPlaybackException whose kind tells a missing recording from an expired link and
 * from everything else. Whether the address shares the server's origin decides both which client
 * asks and whether the player gets the access token.
 */
#include "notes/audio_source_resolver.h"

#include "api/transport_failure.h"

#include <optional>

namespace ketravo {

namespace {

bool isRedirect(int status)
{
    return status >= 300 && status <= 399;
}

// resolve() depends on this set: after its branches for redirects, 200 and 404, only 403 is left
// for its last throw. Accepting another status here needs a branch there.
bool isResolverAnswer(int status)
{
    return status == 200 || isRedirect(status) || status == 403 || status == 404;
}

bool isWebAddress(const QUrl& url)
{
    return url.isValid() && !url.host().isEmpty() &&
           (url.scheme() == u"http" || url.scheme() == u"https");
}

int portOf(const QUrl& url)
{
    return url.port(url.scheme() == u"https" ? 443 : 80);
}

// QUrl gives scheme and host in lower case already.
bool sameOrigin(const QUrl& a, const QUrl& b)
{
    return a.scheme() == b.scheme() && a.host() == b.host() && portOf(a) == portOf(b);
}

// HTTP header names ignore case, so "location" matches "Location". The first match wins, and a
// header present with an empty value differs from an absent one.
std::optional<QByteArray> headerOf(const HttpResponse& response, const QByteArray& name)
{
    for (const auto& [key, value] : response.headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0) {
            return value;
        }
    }
    return std::nullopt;
}

} // namespace

QString kindName(AudioPlaybackFailureKind kind)
{
    switch (kind) {
    case AudioPlaybackFailureKind::gone:
        return QStringLiteral("gone");
    case AudioPlaybackFailureKind::expired:
        return QStringLiteral("expired");
    // The switch has no default, so compilers can warn when a new kind is left out; the return
    // after it still covers such a value.
    case AudioPlaybackFailureKind::unknown:
        break;
    }
    return QStringLiteral("unknown");
}

// The text is built from the member _message, as the parameter has been moved from by then. This
// needs _message to be initialised before _what.
AudioPlaybackException::AudioPlaybackException(AudioPlaybackFailureKind kind, QString message)
    : _kind(kind)
    , _message(std::move(message))
    , _what((QStringLiteral("AudioPlaybackException(") + kindName(kind) + QStringLiteral("): ") +
             _message)
                .toStdString())
{}

AudioSourceResolver::AudioSourceResolver(ApiClient& api, const TokenStore& tokenStore)
    : _api(api)
    , _tokenStore(tokenStore)
{}

QCoro::Task<ResolvedAudioSource> AudioSourceResolver::resolve(QString audioUrl)
{
    const auto [address, onServer] = _addressOf(audioUrl);
    if (!isWebAddress(address)) {
        throw AudioPlaybackException(
            AudioPlaybackFailureKind::unknown,
            QStringLiteral("Could not reach the server to resolve audio: not a web address"));
    }
    // On the server's origin the request names only the path, as every API request does.
    const QString target =
        onServer ? address.toString(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::FullyEncoded)
                 : address.toString(QUrl::FullyEncoded);
    // Only the server's own origin gets the authenticated client; for any other host the plain one
    // is used, which keeps the user's credentials out of that request.
    HttpClient& client = onServer ? _api.authenticated() : _api.plain();
    HttpRequest head{"HEAD", target};
    head.options.responseType = ResponseType::text;
    // The redirect is the answer wanted here: its Location has to be read, not followed.
    head.options.followRedirects = false;
    head.options.acceptsStatus = isResolverAnswer;

    // Past the try block exactly one of these two is set, so the response can be dereferenced once
    // the failure has been ruled out. Exceptions other than TransportFailure go straight to the
    // caller.
    std::optional<HttpResponse> response;
    std::optional<QString> failure;
    try {
        response = co_await client.send(std::move(head));
    } catch (const TransportFailure& caught) {
        failure = QString::fromUtf8(caught.what());
    }
    if (failure) {
        throw AudioPlaybackException(
            AudioPlaybackFailureKind::unknown,
            QStringLiteral("Could not reach the server to resolve audio: ") + *failure);
    }

    const int status = response->status;
    if (isRedirect(status)) {
        co_return _storageLink(*response, address);
    }
    if (status == 200) {
        co_return _stream(address, onServer);
    }
    if (status == 404) {
        throw AudioPlaybackException(AudioPlaybackFailureKind::gone,
                                     QStringLiteral("The recording is no longer available."));
    }
    throw AudioPlaybackException(AudioPlaybackFailureKind::expired,
                                 QStringLiteral("The playback link expired."));
}

std::pair<QUrl, bool> AudioSourceResolver::_addressOf(const QString& audioUrl) const
{
    const QUrl origin(_api.authenticated().baseUrl());
    const QUrl address = origin.resolved(QUrl(audioUrl));
    return {address, sameOrigin(address, origin)};
}

ResolvedAudioSource AudioSourceResolver::_storageLink(const HttpResponse& response,
                                                      const QUrl& asked) const
{
    // Any 3xx status leads here, so one that carries no target, such as a 304, ends as an unknown
    // failure.
    const std::optional<QByteArray> location = headerOf(response, "Location");
    if (!location || location->isEmpty()) {
        throw AudioPlaybackException(AudioPlaybackFailureKind::unknown,
                                     QStringLiteral("Server redirected with no Location header."));
    }
    return ResolvedAudioSource{asked.resolved(QUrl(QString::fromUtf8(*location))), {}};
}

ResolvedAudioSource AudioSourceResolver::_stream(const QUrl& address, bool onServer) const
{
    ResolvedAudioSource source{address, {}};
    // Another origin gets the bare address, without the token.
    if (!onServer) {
        return source;
    }
    // With no token stored the source is returned without an Authorization header, not as an
    // error.
    if (const std::optional<QString> token = _tokenStore.accessToken()) {
        source.headers.insert("Authorization", "Bearer " + token->toUtf8());
    }
    return source;
}

} // namespace ketravo
