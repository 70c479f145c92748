#pragma once
// The web sign-in session of an OAuth flow: opens the provider's authorisation
// page and hands back the full ketravo:// callback URL the provider redirected
// to, whatever its parameters (the caller reads the code out of it). A flow
// that ends without a callback (closed, timed out, replaced by a newer
// sign-in, or the browser could not be opened) throws OAuthCancelled.

#include <QCoro/QCoroTask>
#include <QUrl>
#include <exception>

namespace ketravo {

class OAuthCancelled : public std::exception
{
public:
    const char* what() const noexcept override { return "OAuth flow was cancelled or timed out."; }
};

class WebAuthenticator
{
public:
    virtual ~WebAuthenticator() = default;

    // The callback URL with the scheme "ketravo"; throws OAuthCancelled.
    virtual QCoro::Task<QUrl> authenticate(QUrl url) = 0;
};

} // namespace ketravo
