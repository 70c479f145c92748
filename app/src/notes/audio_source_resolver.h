#pragma once
// Turns a note's audio URL (a path on the API origin) into what the audio
// player fetches. A HEAD through the authenticated client, with redirects left
// unfollowed, tells which: a redirect hands out a signed storage link that is
// fetched without any header (the bearer token must never reach storage), a
// 200 means the server streams the audio itself behind the bearer token.
// 404 and 403 fail as gone and expired; anything else fails as unknown.
//
// The bearer token goes only to the server's own origin: an audio URL naming any
// other origin (absolute, or "//host/...") is asked about through the plain
// client and played without any header. Addresses are resolved against the
// server's origin (and a relative Location against the address asked), so the
// source is always a full address; one that is not http(s) fails as unknown.

#include "api/api_client.h"
#include "api/token_store.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QMap>
#include <QString>
#include <QUrl>
#include <exception>
#include <string>
#include <utility>

namespace ketravo {

struct ResolvedAudioSource
{
    QUrl uri;
    // Request headers for fetching uri; empty when it needs none.
    QMap<QByteArray, QByteArray> headers;
};

enum class AudioPlaybackFailureKind
{
    unknown,
    gone,
    expired,
};

QString kindName(AudioPlaybackFailureKind kind);

class AudioPlaybackException : public std::exception
{
public:
    AudioPlaybackException(AudioPlaybackFailureKind kind, QString message);

    AudioPlaybackFailureKind kind() const { return _kind; }
    const QString& message() const { return _message; }
    // "AudioPlaybackException(<kind>): <message>"
    const char* what() const noexcept override { return _what.c_str(); }

private:
    AudioPlaybackFailureKind _kind;
    QString _message;
    std::string _what;
};

class AudioSourceResolver
{
public:
    // Both outlive the resolver.
    AudioSourceResolver(ApiClient& api, const TokenStore& tokenStore);

    // Throws AudioPlaybackException.
    QCoro::Task<ResolvedAudioSource> resolve(QString audioUrl);

private:
    // The full address of `audioUrl`, and whether it is on the server's origin.
    std::pair<QUrl, bool> _addressOf(const QString& audioUrl) const;
    ResolvedAudioSource _storageLink(const HttpResponse& response, const QUrl& asked) const;
    ResolvedAudioSource _stream(const QUrl& address, bool onServer) const;

    ApiClient& _api;
    const TokenStore& _tokenStore;
};

} // namespace ketravo
