/*
 * Answers "transcribe" calls: the installed handler passes the call's arguments to
 * transcriptionReply() and returns its map.
 */
#include "whisper_bridge.h"

#include <ketravo/runtime/channel_errors.h>
#include <ketravo/runtime/method_channel.h>

namespace ketravo::host {

namespace {

const QString channelName = QStringLiteral("kt.whisper");

} // namespace

QVariantMap transcriptionReply(const QVariant& arguments)
{
    // Arguments that are not a map count as an empty one, so null or a list still gets an answer,
    // with "en" as its language.
    const QVariantMap map =
        arguments.typeId() == QMetaType::QVariantMap ? arguments.toMap() : QVariantMap{};
    const QVariant language = map.value(QStringLiteral("language"));
    return {{QStringLiteral("text"), QString()},
            {QStringLiteral("language"),
             language.typeId() == QMetaType::QString ? language.toString() : QStringLiteral("en")}};
}

void installWhisperBridge(runtime::MessengerEnd& messenger)
{
    // The channel object is a temporary; the handler it installs stays with the messenger end.
    runtime::MethodChannel(messenger, channelName)
        .setMethodCallHandler([](runtime::MethodCall call) -> QCoro::Task<QVariant> {
            if (call.method != QLatin1String("transcribe")) {
                throw runtime::NotImplementedError(channelName, call.method);
            }
            co_return transcriptionReply(call.arguments);
        });
}

} // namespace ketravo::host
