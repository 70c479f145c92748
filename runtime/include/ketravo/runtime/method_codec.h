#pragma once
// The standard method codec: a method call is its name followed by one argument
// value; a reply envelope is a success value, an error (code, message, details) or,
// as an empty message, "not implemented".

#include "ketravo/runtime/message_codec.h"

#include <QString>

namespace ketravo::runtime {

struct MethodCall
{
    QString method;
    QVariant arguments;
};

struct MethodReply
{
    enum class Kind
    {
        success,
        error,
        notImplemented
    };

    Kind kind = Kind::notImplemented;
    QVariant value;
    QString errorCode;
    QString errorMessage;
    QVariant errorDetails;

    static MethodReply success(QVariant value)
    {
        return {Kind::success, std::move(value), {}, {}, {}};
    }
    static MethodReply error(QString code, QString message, QVariant details = {})
    {
        return {Kind::error, {}, std::move(code), std::move(message), std::move(details)};
    }
    static MethodReply notImplemented() { return {}; }
};

class StandardMethodCodec
{
public:
    static QByteArray encodeMethodCall(const MethodCall& call);
    static MethodCall decodeMethodCall(const QByteArray& bytes);

    static QByteArray encodeReply(const MethodReply& reply);
    static MethodReply decodeReply(const QByteArray& bytes);
};

} // namespace ketravo::runtime
