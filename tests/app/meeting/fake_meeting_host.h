#pragma once
// The host's end of the meeting channels, played by the test: it records every call it
// receives per channel, answers each method as the test set it up (null when nothing was
// set, an error reply for a PlatformError), keeps the listener of detected meetings so the
// test can push events, and calls the app's "kt.notifications" handler like the host's
// notification bridge does.

#include "await_task.h"
#include "spin_until.h"

#include <QHash>
#include <QList>
#include <QVariant>
#include <ketravo/runtime/binary_messenger.h>
#include <ketravo/runtime/channel_errors.h>
#include <ketravo/runtime/event_channel.h>
#include <ketravo/runtime/method_channel.h>
#include <optional>
#include <variant>

namespace ketravo::test {

class FakeMeetingHost
{
public:
    using Answer = std::variant<QVariant, runtime::PlatformError>;
    using AnswerFunction = std::function<Answer(const QVariant& arguments)>;

    FakeMeetingHost()
    {
        for (const QString& channel :
             {QStringLiteral("kt.meetingwatcher"), QStringLiteral("kt.notifications"),
              QStringLiteral("kt.meetingrecorder")}) {
            runtime::MethodChannel(messenger.hostEnd(), channel)
                .setMethodCallHandler(
                    [this, channel](runtime::MethodCall call) -> QCoro::Task<QVariant> {
                        _calls[channel].append(call);
                        const AnswerFunction answer = _answers.value(channel + u'/' + call.method);
                        if (!answer) {
                            co_return QVariant();
                        }
                        Answer reply = answer(call.arguments);
                        if (auto* error = std::get_if<runtime::PlatformError>(&reply)) {
                            throw *error;
                        }
                        co_return std::get<QVariant>(reply);
                    });
        }
        runtime::EventChannel(messenger.hostEnd(), QStringLiteral("kt.meetingwatcher/events"))
            .setStreamHandler({[this](const QVariant&, runtime::EventSink sink) {
                                   _meetingSink = std::move(sink);
                                   return std::optional<runtime::PlatformError>();
                               },
                               [this](const QVariant&) { _meetingSink.reset(); }});
    }

    runtime::MessengerEnd& appEnd() { return messenger.appEnd(); }

    void answer(const QString& channel, const QString& method, AnswerFunction answer)
    {
        _answers.insert(channel + u'/' + method, std::move(answer));
    }
    void answer(const QString& channel, const QString& method, Answer value)
    {
        answer(channel, method, [value](const QVariant&) { return value; });
    }
    // The channel goes unhandled, like the recorder's on a host without it.
    void removeHandler(const QString& channel)
    {
        runtime::MethodChannel(messenger.hostEnd(), channel).setMethodCallHandler({});
    }

    QList<runtime::MethodCall> calls(const QString& channel) const { return _calls.value(channel); }
    QStringList methods(const QString& channel) const
    {
        QStringList names;
        for (const runtime::MethodCall& call : _calls.value(channel)) {
            names.append(call.method);
        }
        return names;
    }
    // Waits until the channel has received `count` calls in all.
    bool waitForCalls(const QString& channel, qsizetype count)
    {
        return spinUntil([&] { return _calls.value(channel).size() >= count; });
    }
    void clearCalls() { _calls.clear(); }

    bool hasMeetingListener() const { return _meetingSink && _meetingSink->isActive(); }
    void sendMeeting(const QVariant& event) { _meetingSink->success(event); }

    // Calls the app's handler of "kt.notifications"; answers its reply.
    QVariant callApp(const QString& method, const QVariant& arguments)
    {
        const runtime::MethodChannel notifications(messenger.hostEnd(),
                                                   QStringLiteral("kt.notifications"));
        return awaitTask(notifications.invokeMethod(method, arguments));
    }

    runtime::BinaryMessenger messenger;

private:
    QHash<QString, QList<runtime::MethodCall>> _calls;
    QHash<QString, AnswerFunction> _answers;
    std::optional<runtime::EventSink> _meetingSink;
};

} // namespace ketravo::test
