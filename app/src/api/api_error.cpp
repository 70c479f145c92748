/*
 * Builds ApiException values from whatever went wrong. A transport failure that carries a response
 * is read through its body, where an error envelope supplies the code and message and anything
 * else is reduced to a short excerpt. Without a response, the kind of failure decides between
 * "network" and "unknown". The predicates at the end look only at the code, so the codes chosen
 * here decide how callers classify an error.
 */
#include "api/api_error.h"

#include "api/api_log.h"
#include "core/log_excerpt.h"

#include <QDebug>

namespace ketravo {

namespace {

constexpr qsizetype excerptLength = 240;

QString statusText(std::optional<int> status)
{
    return status ? QString::number(*status) : QStringLiteral("null");
}

bool isCollapsedSpace(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\v' || c == u'\f' || c == u'\r';
}

// The readable text of a page: every tag (a "<", at least one character other
// than ">" and the next ">") becomes a space, runs of white space become one
// space, both ends are trimmed. One pass that stops once the excerpt is long
// enough, so a huge page, or one full of "<" without a ">", costs no more than
// its first part.
QString excerptOf(const QString& text)
{
    QString excerpt;
    bool pendingSpace = false;
    // Remembering this position keeps the scan linear: the search runs again only once the loop
    // has passed it, and after a search that found nothing it stays at the end.
    qsizetype nextClose = -1; // the first ">" at or after the searched position, or the end
    // Going one past the limit is enough to know that the text must be cut.
    for (qsizetype i = 0; i < text.size() && excerpt.size() <= excerptLength; ++i) {
        QChar c = text[i];
        // "<p>Hi</p>" gives "Hi": the first tag's space is dropped because the excerpt is still
        // empty, the last one's because no text follows. "<>" is kept as text.
        if (c == u'<' && i + 1 < text.size() && text[i + 1] != u'>') {
            if (nextClose < i + 2) {
                nextClose = text.indexOf(u'>', i + 2);
                if (nextClose < 0) {
                    nextClose = text.size();
                }
            }
            if (nextClose < text.size()) {
                i = nextClose;
                c = u' ';
            }
        }
        // Other Unicode spaces, such as a no-break space, are skipped only at the start; inside
        // the text they are kept as they are.
        if (isCollapsedSpace(c) || (excerpt.isEmpty() && c.isSpace())) {
            pendingSpace = !excerpt.isEmpty();
            continue;
        }
        // The space is written only when another character follows, so a run of white space adds
        // one space and a trailing run adds none.
        if (pendingSpace) {
            excerpt += u' ';
            pendingSpace = false;
        }
        excerpt += c;
    }
    excerpt = excerpt.trimmed();
    if (excerpt.size() > excerptLength) {
        // A cut excerpt has 240 characters plus the ellipsis, 241 in all.
        excerpt = excerpt.left(excerptLength) + QStringLiteral("…");
    }
    return excerpt;
}

// The log gets its own excerpt of the raw text, while the message gets the one without tags.
// Status 502 with "<h1>Bad Gateway</h1>" gives "Request failed (502). Body: Bad Gateway".
ApiException fromNonEnvelope(const ResponseBody& body, std::optional<int> status,
                             std::shared_ptr<const TransportFailure> cause)
{
    const QString text = body.textForm();
    if (!text.isEmpty()) {
        qCWarning(apiExceptionLog).noquote()
            << QStringLiteral("[ApiException] non-envelope response (status: ") +
                   statusText(status) + QStringLiteral("):\n") + logExcerpt(text);
    }
    QString message = status ? QStringLiteral("Request failed (%1).").arg(*status)
                             : QStringLiteral("Request failed.");
    if (const QString excerpt = excerptOf(text); !excerpt.isEmpty()) {
        message += QStringLiteral(" Body: ") + excerpt;
    }
    return ApiException(QStringLiteral("unknown"), message, status, std::move(cause));
}

} // namespace

// The text for what() is built by toString(), which reads the code, message and status. Members
// are initialised in declaration order, so _what must stay declared after them.
ApiException::ApiException(QString code, QString message, std::optional<int> status,
                           std::shared_ptr<const TransportFailure> cause)
    : _code(std::move(code))
    , _message(std::move(message))
    , _status(status)
    , _cause(std::move(cause))
    , _what(toString().toStdString())
{}

ApiException ApiException::fromBody(const ResponseBody& body, std::optional<int> status,
                                    std::shared_ptr<const TransportFailure> cause)
{
    if (body.isJson() && body.json().is_object()) {
        const Json& json = body.json();
        const auto error = json.find("error");
        if (error != json.end() && error->is_object()) {
            const auto code = error->find("code");
            const auto message = error->find("message");
            // Code and message fall back separately: {"error": {"code": "token_expired"}} keeps
            // its code and gets the message "Request failed.".
            return ApiException(code != error->end() && code->is_string()
                                    ? QString::fromStdString(code->get<std::string>())
                                    : QStringLiteral("unknown"),
                                message != error->end() && message->is_string()
                                    ? QString::fromStdString(message->get<std::string>())
                                    : QStringLiteral("Request failed."),
                                status, std::move(cause));
        }
        // A bare string as error becomes the message, under the code "unknown".
        if (error != json.end() && error->is_string()) {
            return ApiException(QStringLiteral("unknown"),
                                QString::fromStdString(error->get<std::string>()), status,
                                std::move(cause));
        }
    }
    return fromNonEnvelope(body, status, std::move(cause));
}

ApiException ApiException::fromTransport(const TransportFailure& failure)
{
    // The failure is copied to shared storage, so the exception can be copied cheaply and outlive
    // the caller's object.
    auto cause = std::make_shared<const TransportFailure>(failure);
    if (const auto& response = failure.response()) {
        return fromBody(response->body, response->status, std::move(cause));
    }
    using Kind = TransportFailure::Kind;
    switch (failure.kind()) {
    case Kind::connectionTimeout:
    case Kind::sendTimeout:
    case Kind::receiveTimeout:
    case Kind::deadlineExceeded:
    case Kind::bodyTooLarge:
    case Kind::connectionError:
        // These kinds carry no status and get the code "network", which makes both isNetwork() and
        // isTransient() true.
        return ApiException(QStringLiteral("network"), QStringLiteral("No connection available."),
                            std::nullopt, std::move(cause));
    case Kind::unknown:
        if (failure.isSocketError()) {
            return ApiException(QStringLiteral("network"),
                                QStringLiteral("No connection available."), std::nullopt,
                                std::move(cause));
        }
        break;
    case Kind::badCertificate:
    case Kind::badResponse:
    case Kind::cancelled:
        break;
    }
    // Certificate errors, cancellations and unknown failures that are not socket errors end up
    // here, so they do not count as transient.
    return ApiException(QStringLiteral("unknown"),
                        QStringLiteral("Something went wrong. Please try again."), std::nullopt,
                        std::move(cause));
}

bool ApiException::isNetwork() const
{
    return _code == QLatin1String("network");
}

bool ApiException::isTransient() const
{
    return isNetwork() || _code == QLatin1String("local_storage_unavailable");
}

bool ApiException::isAuthFailure() const
{
    return _code == QLatin1String("token_expired") || _code == QLatin1String("invalid_token") ||
           _code == QLatin1String("invalid_credentials");
}

QString ApiException::toString() const
{
    // Passing all three values in one arg() call substitutes them in a single pass, so a "%1"
    // inside a server message is left alone.
    return QStringLiteral("ApiException(code: %1, message: \"%2\", status: %3)")
        .arg(_code, _message, statusText(_status));
}

} // namespace ketravo
