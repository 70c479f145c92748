#pragma once
// ApiException: the one error type in which every server or transport failure
// reaches the rest of the app, with a machine-readable code, a message fit for
// users, the HTTP status when an answer arrived, and the transport failure it
// was made from. Codes: "network" (no answer), "unknown" (the default), the
// server's own codes passed through ("token_expired", "invalid_token",
// "invalid_credentials", …) and "local_storage_unavailable" (keychain).

#include "api/response_body.h"
#include "api/transport_failure.h"

#include <QString>
#include <exception>
#include <memory>
#include <optional>
#include <string>

namespace ketravo {

class ApiException : public std::exception
{
public:
    ApiException(QString code, QString message, std::optional<int> status = std::nullopt,
                 std::shared_ptr<const TransportFailure> cause = nullptr);

    // From a decoded error body: the error envelope's code and message, or a
    // "Request failed (<status>)." message with an excerpt of anything else.
    static ApiException fromBody(const ResponseBody& body, std::optional<int> status,
                                 std::shared_ptr<const TransportFailure> cause = nullptr);
    static ApiException fromTransport(const TransportFailure& failure);

    const QString& code() const { return _code; }
    const QString& message() const { return _message; }
    std::optional<int> status() const { return _status; }
    const TransportFailure* cause() const { return _cause.get(); }

    bool isNetwork() const;
    bool isTransient() const;
    bool isAuthFailure() const;

    // ApiException(code: <code>, message: "<message>", status: <status or null>)
    QString toString() const;
    const char* what() const noexcept override { return _what.c_str(); }

private:
    QString _code;
    QString _message;
    std::optional<int> _status;
    std::shared_ptr<const TransportFailure> _cause;
    std::string _what;
};

} // namespace ketravo
