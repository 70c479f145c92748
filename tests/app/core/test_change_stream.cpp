/*
 * Checks the order and the lifetime of deliveries in ChangeStream. Each test subscribes listeners
 * that are tied to a context object, publishes numbers and compares what each listener collected.
 * Results are read right after publish returns, so delivery has to happen within that call.
 */
#include "core/change_stream.h"

#include <QTest>
#include <memory>

using ketravo::ChangeStream;
using ketravo::Replay;

class TestChangeStream : public QObject
{
    Q_OBJECT

private slots:
    void valueStreamReplaysLatestToNewSubscribers();
    void broadcastStreamPassesOnlyNewValues();
    void subscriptionEndsWithItsContext();
    void valuesPublishedByAListenerArriveInOrder();
};

void TestChangeStream::valueStreamReplaysLatestToNewSubscribers()
{
    ChangeStream<int> stream(1);
    QObject context;
    QList<int> early;
    // A stream built with a value hands it over on subscribing, so early starts with 1. The later
    // subscriber starts with 2, the latest value by then.
    stream.subscribe(&context, [&](int value) { early.append(value); });
    stream.publish(2);

    QList<int> late;
    stream.subscribe(&context, [&](int value) { late.append(value); });
    stream.publish(3);

    QCOMPARE(early, QList<int>({1, 2, 3}));
    QCOMPARE(late, QList<int>({2, 3}));
}

void TestChangeStream::broadcastStreamPassesOnlyNewValues()
{
    ChangeStream<int> stream(Replay::none);
    QObject context;
    // Nobody listens yet and the stream does not replay, so this value is lost.
    stream.publish(1);
    QList<int> seen;
    stream.subscribe(&context, [&](int value) { seen.append(value); });
    QVERIFY(seen.isEmpty());
    stream.publish(2);
    QCOMPARE(seen, QList<int>({2}));
}

void TestChangeStream::subscriptionEndsWithItsContext()
{
    // Replays the latest value but has none yet, so subscribing calls nobody.
    ChangeStream<int> stream(Replay::latest);
    auto context = std::make_unique<QObject>();
    QObject survivor;
    int calls = 0;
    int survivorCalls = 0;
    stream.subscribe(context.get(), [&](int) { ++calls; });
    // A listener that destroys another subscriber's context mid-delivery.
    stream.subscribe(&survivor, [&](int) {
        ++survivorCalls;
        context.reset();
    });
    stream.publish(1);
    stream.publish(2);
    // The first listener gets 1 before the second destroys its context, and 2 then reaches only
    // the survivor.
    QCOMPARE(calls, 1);
    QCOMPARE(survivorCalls, 2);
}

void TestChangeStream::valuesPublishedByAListenerArriveInOrder()
{
    ChangeStream<int> stream(Replay::latest);
    QObject context;
    QList<int> first;
    QList<int> second;
    stream.subscribe(&context, [&](int value) {
        first.append(value);
        if (value == 1) {
            // Publishes while 1 is still being delivered. Passing 2 on at once would give the
            // second listener 2 before 1.
            stream.publish(2);
        }
    });
    stream.subscribe(&context, [&](int value) { second.append(value); });
    stream.publish(1);
    QCOMPARE(first, QList<int>({1, 2}));
    QCOMPARE(second, QList<int>({1, 2}));
}

QTEST_GUILESS_MAIN(TestChangeStream)
#include "test_change_stream.moc"
