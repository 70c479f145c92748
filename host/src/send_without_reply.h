#pragma once
// Sends a method call on a channel without waiting for its reply: the host's
// notifications to an engine ("didShow", the forwarded drawer requests), whose
// answers nobody needs.

#include <QString>
#include <QVariant>
#include <ketravo/runtime/binary_messenger.h>
#include <ketravo/runtime/method_codec.h>

namespace ketravo::host {

inline void sendWithoutReply(runtime::MessengerEnd& messenger, const QString& channel,
                             const QString& method, const QVariant& arguments = {})
{
    messenger.send(channel, runtime::StandardMethodCodec::encodeMethodCall({method, arguments}));
}

} // namespace ketravo::host
