#pragma once
// A named method channel on one end of a messenger.
//
// invokeMethod sends a call to the other end and completes with the success value;
// it throws PlatformError for an error reply, NotImplementedError when the receiver
// does not know the method and MissingImplementationError when nobody handles the
// channel. A handler answers with the value it returns; it throws PlatformError to
// answer with an error and NotImplementedError for a method it does not know. Any
// other exception becomes an error reply with code "error".

#include "ketravo/runtime/binary_messenger.h"
#include "ketravo/runtime/method_codec.h"

#include <QCoro/QCoroTask>
#include <functional>

namespace ketravo::runtime {

class MethodChannel
{
public:
    using Handler = std::function<QCoro::Task<QVariant>(MethodCall call)>;

    MethodChannel(MessengerEnd& messenger, QString name);

    const QString& name() const { return _name; }

    QCoro::Task<QVariant> invokeMethod(QString method, QVariant arguments = {}) const;

    // Installs the handler of this channel on this end; an empty handler removes it.
    void setMethodCallHandler(Handler handler);

private:
    MessengerEnd* _messenger;
    QString _name;
};

} // namespace ketravo::runtime
