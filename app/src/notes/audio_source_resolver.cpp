#include "notes/audio_source_resolver.h"

#include "api/transport_failure.h"

#include <optional>

namespace ketravo {

namespace {

bool isRedirect(int status)
{
    return status >= 300 && status <= 399;
}

bool isResolverAnswer(int status)
{
    return status == 200 || isRedirect(status) || status == 403 || status == 404;
}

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
    case AudioPlaybackFailureKind::unknown:
        break;
    }
    return QStringLiteral("unknown");
}

AudioPlaybackException::AudioPlaybackException(AudioPlaybackFailureKind kind, QString message)
    : _kind(kind)
    , _message(std::move(message))
    , _what((QStringLiteral("AudioPlaybackException(") + kindName(kind) + QStringLiteral("): ") +
             _message)
                .toStdString())
{}

AudioSourceResolver::AudioSourceResolver(HttpClient& client, const TokenStore& tokenStore)
    : _client(client)
    , _tokenStore(tokenStore)
{}

QCoro::Task<ResolvedAudioSource> AudioSourceResolver::resolve(QString audioUrl)
{
    HttpRequest head{"HEAD", audioUrl};
    head.options.responseType = ResponseType::text;
    head.options.followRedirects = false;
    head.options.acceptsStatus = isResolverAnswer;

    std::optional<HttpResponse> response;
    std::optional<QString> failure;
    try {
        response = co_await _client.send(std::move(head));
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
        co_return _storageLink(*response);
    }
    if (status == 200) {
        co_return _streamFromServer(audioUrl);
    }
    if (status == 404) {
        throw AudioPlaybackException(AudioPlaybackFailureKind::gone,
                                     QStringLiteral("The recording is no longer available."));
    }
    throw AudioPlaybackException(AudioPlaybackFailureKind::expired,
                                 QStringLiteral("The playback link expired."));
}

ResolvedAudioSource AudioSourceResolver::_storageLink(const HttpResponse& response) const
{
    const std::optional<QByteArray> location = headerOf(response, "Location");
    if (!location || location->isEmpty()) {
        throw AudioPlaybackException(AudioPlaybackFailureKind::unknown,
                                     QStringLiteral("Server redirected with no Location header."));
    }
    return ResolvedAudioSource{QUrl(QString::fromUtf8(*location)), {}};
}

ResolvedAudioSource AudioSourceResolver::_streamFromServer(const QString& audioUrl) const
{
    ResolvedAudioSource source{QUrl(_client.baseUrl() + audioUrl), {}};
    if (const std::optional<QString> token = _tokenStore.accessToken()) {
        source.headers.insert("Authorization", "Bearer " + token->toUtf8());
    }
    return source;
}

} // namespace ketravo
