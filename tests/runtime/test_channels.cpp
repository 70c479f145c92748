/*
 * Connects the host end and the app end of a messenger within one process and checks the method
 * and event channels laid over them. Calls, replies and events travel through the event loop, so
 * the cases wait for a result, or run the loop for a while to show that nothing arrives. Handlers
 * belong to one end of one messenger and are found by channel name. Errors keep their kind on the
 * way: a handler's own error, an unknown method and a channel without a handler reach the caller
 * as different exceptions.
 */
#include "await_task.h"
#include "spin_until.h"

#include <QSignalSpy>
#include <QTest>
#include <ketravo/runtime/event_channel.h>
#include <ketravo/runtime/method_channel.h>

using namespace ketravo::runtime;
using ketravo::test::awaitTask;

namespace {

// The handler a host installs in these tests: echoes, fails, or does not know the method.
QCoro::Task<QVariant> hostHandler(MethodCall call)
{
    if (call.method == QLatin1String("echo")) {
        co_return call.arguments;
    }
    if (call.method == QLatin1String("fail")) {
        // Code, message and details each have to reach the caller unchanged.
        throw PlatformError(QStringLiteral("bad_args"), QStringLiteral("Missing 'path'."),
                            QVariantMap{{"field", "path"}});
    }
    if (call.method == QLatin1String("crash")) {
        // An exception that is not a channel error: the caller gets it as a PlatformError with the
        // code "error" and this text as the message.
        throw std::runtime_error("handler bug");
    }
    // The channel has a handler, but the handler does not know the method. The caller sees a
    // NotImplementedError, not the MissingImplementationError of a channel without a handler.
    throw NotImplementedError(QStringLiteral("kt.test"), call.method);
}

// A stream handler that accepts every listener and hands its sink to the test.
StreamHandler keepingSink(std::optional<EventSink>& sink)
{
    // The sink is stored through a reference, so the optional has to be alive whenever a listener
    // arrives. Returning nullopt accepts the listener; the empty second member means there is no
    // cancel callback.
    return {[&sink](const QVariant&, EventSink s) -> std::optional<PlatformError> {
                sink = s;
                return std::nullopt;
            },
            {}};
}

// For checks that something does not happen: there is no condition to wait for, so pending events
// just get a few passes to be delivered.
void spinEventLoop()
{
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
    }
}

} // namespace

// Each case makes its own messenger, so no handler or stream is left over for the next.
class TestChannels : public QObject
{
    Q_OBJECT

private slots:
    void methodReplies();
    void callWithoutHandlerIsMissingImplementation();
    void channelsAreBoundToTheirEngine();
    void removedHandlerIsMissingImplementation();
    void messengerGoneBeforeTheAnswerIsMissingImplementation_data();
    void messengerGoneBeforeTheAnswerIsMissingImplementation();
    void eventsReachTheListenerUntilCancel();
    void eventsWithoutListenerAreDropped();
    void refusedListenReachesOnError();
    void endOfStreamEndsTheSubscription();
    void listenWithoutStreamHandlerReportsMissingImplementation();
};

void TestChannels::methodReplies()
{
    BinaryMessenger messenger;
    // The temporary channel only registers the handler, which stays with the messenger.
    MethodChannel(messenger.hostEnd(), "kt.test").setMethodCallHandler(hostHandler);
    MethodChannel app(messenger.appEnd(), "kt.test");

    const QVariantMap arguments{{"path", "/tmp/a.m4a"}, {"sizeBytes", qint64(5)}};
    QCOMPARE(awaitTask(app.invokeMethod("echo", arguments)), QVariant(arguments));
    // A call without arguments reaches the handler as null, and null comes back.
    QCOMPARE(awaitTask(app.invokeMethod("echo")), QVariant());

    try {
        awaitTask(app.invokeMethod("fail"));
        // Reached only if nothing was thrown; without it a missing exception would pass unnoticed.
        QFAIL("an error reply must throw");
    } catch (const PlatformError& error) {
        QCOMPARE(error.code(), "bad_args");
        QCOMPARE(error.message(), "Missing 'path'.");
        QCOMPARE(error.details(), QVariant(QVariantMap{{"field", "path"}}));
    }

    try {
        awaitTask(app.invokeMethod("crash"));
        QFAIL("a failing handler must answer with an error");
    } catch (const PlatformError& error) {
        QCOMPARE(error.code(), "error");
        QCOMPARE(error.message(), "handler bug");
    }

    QVERIFY_THROWS_EXCEPTION(NotImplementedError, awaitTask(app.invokeMethod("unknown")));
}

void TestChannels::callWithoutHandlerIsMissingImplementation()
{
    BinaryMessenger messenger;
    MethodChannel app(messenger.appEnd(), "kt.nobody");
    QVERIFY_THROWS_EXCEPTION(MissingImplementationError, awaitTask(app.invokeMethod("start")));
}

void TestChannels::channelsAreBoundToTheirEngine()
{
    // Two messengers stand for two engines. The channel name is the same on both, but only the
    // first has a handler.
    BinaryMessenger mainEngine;
    BinaryMessenger drawerEngine;
    MethodChannel(mainEngine.hostEnd(), "kt.meetingwatcher").setMethodCallHandler(hostHandler);

    // The int 1 comes back as a 64-bit integer, the type the codec gives to all integers.
    QCOMPARE(
        awaitTask(MethodChannel(mainEngine.appEnd(), "kt.meetingwatcher").invokeMethod("echo", 1)),
        QVariant(qint64(1)));
    QVERIFY_THROWS_EXCEPTION(
        MissingImplementationError,
        awaitTask(
            MethodChannel(drawerEngine.appEnd(), "kt.meetingwatcher").invokeMethod("echo", 1)));
    // A handler on the app end does not answer the app's own calls.
    QVERIFY_THROWS_EXCEPTION(
        MissingImplementationError,
        awaitTask(
            MethodChannel(mainEngine.hostEnd(), "kt.meetingwatcher").invokeMethod("echo", 1)));
}

void TestChannels::removedHandlerIsMissingImplementation()
{
    BinaryMessenger messenger;
    MethodChannel host(messenger.hostEnd(), "kt.test");
    host.setMethodCallHandler(hostHandler);
    // An empty handler unregisters the channel, which then behaves as if it had never had one.
    host.setMethodCallHandler({});
    QVERIFY_THROWS_EXCEPTION(
        MissingImplementationError,
        awaitTask(MethodChannel(messenger.appEnd(), "kt.test").invokeMethod("echo")));
}

void TestChannels::messengerGoneBeforeTheAnswerIsMissingImplementation_data()
{
    QTest::addColumn<bool>("delivered");
    QTest::addColumn<bool>("answered");

    // The three rows follow the call along its way. The fourth combination, answered but not
    // delivered, cannot occur: the reply object exists only once the host has received the call.
    QTest::newRow("before the call reached the host") << false << false;
    QTest::newRow("while the host works on the answer") << true << false;
    QTest::newRow("before the answer reached the app") << true << true;
}

// The engine goes with a call on its way: the caller is told that nobody handles the call
// instead of waiting for ever.
void TestChannels::messengerGoneBeforeTheAnswerIsMissingImplementation()
{
    QFETCH(bool, delivered);
    QFETCH(bool, answered);

    auto messenger = std::make_unique<BinaryMessenger>();
    // Kept outside the messenger, so the host can still hold its reply after the messenger is
    // gone.
    BinaryReply answer;
    messenger->hostEnd().setMessageHandler(
        "kt.test", [&](const QByteArray&, BinaryReply reply) { answer = std::move(reply); });
    // The task starts at once, so the call is on its way before anything awaits it. It is awaited
    // only at the end, which leaves room to destroy the messenger in between.
    QCoro::Task<QVariant> call = MethodChannel(messenger->appEnd(), "kt.test").invokeMethod("echo");
    if (delivered) {
        // The reply converts to true once the handler has stored it here.
        QVERIFY(ketravo::test::spinUntil([&] { return bool(answer); }));
    }
    if (answered) {
        // The event loop does not run between this and the reset below, so the answer is sent but
        // has not arrived.
        answer(StandardMethodCodec::encodeReply(MethodReply::success(QVariant())));
    }
    messenger.reset();
    if (delivered && !answered) {
        // Answering after the messenger is gone must do no harm, and the caller still gets the
        // error below.
        answer(StandardMethodCodec::encodeReply(MethodReply::success(QVariant())));
    }
    QVERIFY_THROWS_EXCEPTION(MissingImplementationError, awaitTask(std::move(call)));
}

void TestChannels::eventsReachTheListenerUntilCancel()
{
    BinaryMessenger messenger;
    std::optional<EventSink> sink;
    QVariantList cancelled;
    QVariant listenArguments;
    EventChannel(messenger.hostEnd(), "kt.test/events")
        .setStreamHandler(
            {[&](const QVariant& arguments, EventSink s) -> std::optional<PlatformError> {
                 listenArguments = arguments;
                 sink = s;
                 return std::nullopt;
             },
             [&](const QVariant& arguments) { cancelled.append(arguments); }});

    QVariantList events;
    QStringList errors;
    // Held in a variable because destroying the subscription cancels it.
    EventSubscription subscription =
        EventChannel(messenger.appEnd(), "kt.test/events")
            .listen(
                QVariantMap{{"from", "test"}}, [&](const QVariant& event) { events.append(event); },
                [&](const ChannelError& error) { errors.append(error.what()); });
    // The listen request reaches the host through the event loop; using the sink earlier would
    // access an empty optional.
    QTRY_VERIFY(sink.has_value());
    QCOMPARE(listenArguments, QVariant(QVariantMap{{"from", "test"}}));

    sink->success(QVariantMap{{"type", "meetingDetected"}, {"app", "com.example.meet"}});
    sink->success(0.25);
    sink->error("capture_failed", "device lost");
    // Three sends make two events and one error: the error goes to its own callback and is not
    // counted as an event.
    QTRY_COMPARE(events.size(), 2);
    QCOMPARE(events[0].toMap()["app"], "com.example.meet");
    QCOMPARE(events[1], QVariant(0.25));
    QTRY_COMPARE(errors.size(), 1);

    subscription.cancel();
    // Cancelling has to reach the host first. After its callback has run, once, the sink is
    // inactive.
    QTRY_COMPARE(cancelled.size(), 1);
    QVERIFY(!sink->isActive());
    sink->success(1.0);
    spinEventLoop();
    QCOMPARE(events.size(), 2);
}

void TestChannels::eventsWithoutListenerAreDropped()
{
    BinaryMessenger messenger;
    std::optional<EventSink> sink;
    EventChannel(messenger.hostEnd(), "kt.test/events").setStreamHandler(keepingSink(sink));

    QVariantList events;
    {
        EventSubscription subscription =
            EventChannel(messenger.appEnd(), "kt.test/events").listen({}, [&](const QVariant& e) {
                events.append(e);
            });
        QTRY_VERIFY(sink.has_value());
    }
    // Destroying the subscription cancels it; later events go nowhere.
    QTRY_VERIFY(!sink->isActive());
    sink->success(QStringLiteral("late"));
    spinEventLoop();
    QVERIFY(events.isEmpty());
}

void TestChannels::refusedListenReachesOnError()
{
    BinaryMessenger messenger;
    EventChannel(messenger.hostEnd(), "kt.test/events")
        .setStreamHandler({[](const QVariant&, EventSink) -> std::optional<PlatformError> {
                               // Returning an error refuses the listener. It arrives at the app's
                               // error callback, with the code as part of the text.
                               return PlatformError("denied", "no microphone");
                           },
                           {}});
    QString error;
    EventSubscription subscription =
        EventChannel(messenger.appEnd(), "kt.test/events")
            .listen(
                {}, [](const QVariant&) {}, [&](const ChannelError& e) { error = e.what(); });
    QTRY_VERIFY(error.contains("denied"));
}

void TestChannels::endOfStreamEndsTheSubscription()
{
    BinaryMessenger messenger;
    std::optional<EventSink> sink;
    EventChannel(messenger.hostEnd(), "kt.test/events").setStreamHandler(keepingSink(sink));
    int done = 0;
    EventSubscription subscription = EventChannel(messenger.appEnd(), "kt.test/events")
                                         .listen(
                                             {}, [](const QVariant&) {}, {}, [&] { ++done; });
    QTRY_VERIFY(sink.has_value());
    // Here the host ends the stream: the app's done callback runs once and the sink turns inactive
    // without a cancel from the app.
    sink->endOfStream();
    QTRY_COMPARE(done, 1);
    QVERIFY(!sink->isActive());
}

void TestChannels::listenWithoutStreamHandlerReportsMissingImplementation()
{
    BinaryMessenger messenger;
    bool missing = false;
    EventSubscription subscription =
        EventChannel(messenger.appEnd(), "kt.test/events")
            .listen(
                {}, [](const QVariant&) {},
                [&](const ChannelError& e) {
                    // The cast gives null for any other kind of error, so a different failure
                    // leaves the flag false and the wait runs out.
                    missing = dynamic_cast<const MissingImplementationError*>(&e) != nullptr;
                });
    QTRY_VERIFY(missing);
}

// These cases need an event loop but no windows, so they run without a display.
QTEST_GUILESS_MAIN(TestChannels)
#include "test_channels.moc"
