#pragma once
// How a channel call can fail on the caller's side.

#include <QString>
#include <QVariant>
#include <stdexcept>

namespace ketravo::runtime {

class ChannelError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The receiver answered with an error. Handlers throw it to answer with one.
class PlatformError : public ChannelError
{
public:
    PlatformError(QString code, QString message, QVariant details = {});

    const QString& code() const { return _code; }
    const QString& message() const { return _message; }
    const QVariant& details() const { return _details; }

private:
    QString _code;
    QString _message;
    QVariant _details;
};

// The receiver has a handler but does not know the method. Handlers throw it to say so.
class NotImplementedError : public ChannelError
{
public:
    explicit NotImplementedError(const QString& channel, const QString& method);
};

// Nobody handles the channel on the other end.
class MissingImplementationError : public ChannelError
{
public:
    explicit MissingImplementationError(const QString& channel, const QString& method);
};

} // namespace ketravo::runtime
