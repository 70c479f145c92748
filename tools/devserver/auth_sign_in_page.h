#pragma once
// The dev server's stand-in for an identity provider's sign-in page: a plain
// HTML form that asks for the e-mail address and the account's password, with a
// "Continue" and a "Cancel" button, posted back to /oauth/authorize with the
// request's state; for an account with a second factor, a second form asks for
// its code. Every value put into the page is HTML-escaped.

#include <string>

namespace ketravo::devserver {

std::string htmlEscaped(const std::string& text);

// The form for a started authorisation; error is shown above it when not empty.
std::string signInPage(const std::string& state, const std::string& provider,
                       const std::string& email, const std::string& error);
// The code form after the password of an account with a second factor; `hint`
// tells where the code went, when known.
std::string secondFactorPage(const std::string& state, const std::string& mfaToken,
                             const std::string& hint, const std::string& error);
// What a stale or unknown state gets instead of the form.
std::string expiredSignInPage();

} // namespace ketravo::devserver
