/*
 * Builds the HTML of the browser sign-in as plain strings. Each public function puts together a
 * body and hands it to page, which adds the frame and style. The forms carry the request's state
 * in a hidden field, because the server finds the started authorisation by it when the form comes
 * back.
 */
#include "auth_sign_in_page.h"

namespace ketravo::devserver {

namespace {

// The provider "sso", like any other name without a label of its own, gets the general wording.
std::string providerLabel(const std::string& provider)
{
    if (provider == "google") {
        return "Google";
    }
    if (provider == "microsoft") {
        return "Microsoft";
    }
    return "single sign-on";
}

// The title is escaped here, but the body is inserted as it stands because it holds markup.
// Callers must escape each value before they build it in.
std::string page(const std::string& title, const std::string& body)
{
    return "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
           "<title>" +
           htmlEscaped(title) +
           "</title>"
           "<style>body{font-family:sans-serif;max-width:26em;margin:4em auto;}"
           "input{width:100%;padding:.4em;margin:.5em 0 1em;}"
           "button{padding:.5em 1.2em;margin-right:.5em;}.error{color:#b00020;}</style>"
           "</head>\n<body>\n<h1>" +
           htmlEscaped(title) + "</h1>\n" + body + "</body></html>\n";
}

} // namespace

// Works in one pass over the input, so the '&' of an inserted entity is not escaped again: a<b&c
// becomes a&lt;b&amp;c. Both kinds of quote are covered, which makes the result fit for attribute
// values as well as text.
std::string htmlEscaped(const std::string& text)
{
    std::string escaped;
    escaped.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '&':
            escaped += "&amp;";
            break;
        case '<':
            escaped += "&lt;";
            break;
        case '>':
            escaped += "&gt;";
            break;
        case '"':
            escaped += "&quot;";
            break;
        case '\'':
            escaped += "&#39;";
            break;
        // Bytes of multi-byte UTF-8 characters end up here and are copied unchanged, as none of
        // them equals one of the five ASCII characters above.
        default:
            escaped += c;
        }
    }
    return escaped;
}

// The address is filled in again after an error so that it need not be retyped; the password is
// not.
std::string signInPage(const std::string& state, const std::string& provider,
                       const std::string& email, const std::string& error)
{
    std::string body = "<p>Ketravo development server: sign in with " +
                       htmlEscaped(providerLabel(provider)) +
                       ". An address without an account gets a new one with this password.</p>\n";
    if (!error.empty()) {
        body += "<p class=\"error\">" + htmlEscaped(error) + "</p>\n";
    }
    // This form has no mfa_token field, and that absence tells the POST handler that it is the
    // password step. Cancel carries formnovalidate so that the browser lets it through with a
    // half-typed address.
    body += "<form method=\"post\" action=\"/oauth/authorize\">\n"
            "<input type=\"hidden\" name=\"state\" value=\"" +
            htmlEscaped(state) +
            "\">\n<label>E-mail address<input type=\"email\" name=\"email\" value=\"" +
            htmlEscaped(email) +
            "\" autofocus></label>\n"
            "<label>Password<input type=\"password\" name=\"password\" "
            "autocomplete=\"current-password\"></label>\n"
            "<button type=\"submit\" name=\"action\" value=\"continue\">Continue</button>"
            "<button type=\"submit\" name=\"action\" value=\"cancel\" formnovalidate>Cancel"
            "</button>\n</form>\n";
    return page("Sign in to Ketravo", body);
}

std::string secondFactorPage(const std::string& state, const std::string& mfaToken,
                             const std::string& hint, const std::string& error)
{
    // The hint is empty for an authenticator app and when the form is shown again after an error;
    // the sentence then simply leaves out the destination.
    std::string body = "<p>Enter the sign-in code" +
                       (hint.empty() ? std::string() : " sent to " + htmlEscaped(hint)) +
                       ". The development server writes it to its log.</p>\n";
    if (!error.empty()) {
        body += "<p class=\"error\">" + htmlEscaped(error) + "</p>\n";
    }
    // The token travels through the page, so the server learns from the form itself which
    // challenge the code belongs to. Its presence also selects the second-factor step in the POST
    // handler.
    body += "<form method=\"post\" action=\"/oauth/authorize\">\n"
            "<input type=\"hidden\" name=\"state\" value=\"" +
            htmlEscaped(state) + "\">\n<input type=\"hidden\" name=\"mfa_token\" value=\"" +
            htmlEscaped(mfaToken) +
            "\">\n<label>Code<input type=\"text\" name=\"code\" inputmode=\"numeric\" "
            "autocomplete=\"one-time-code\" autofocus></label>\n"
            "<button type=\"submit\" name=\"action\" value=\"continue\">Continue</button>"
            "<button type=\"submit\" name=\"action\" value=\"cancel\" formnovalidate>Cancel"
            "</button>\n</form>\n";
    return page("Sign-in code", body);
}

// There is no form here, since without a known state there is no request a post could continue.
std::string expiredSignInPage()
{
    return page("Sign-in link expired",
                "<p>This sign-in link is unknown or has expired. Start the sign-in again "
                "from the app.</p>\n");
}

} // namespace ketravo::devserver
