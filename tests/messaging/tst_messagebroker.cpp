/*
 * Tests the message broker with real publishers and subscribers, within one thread and across two.
 * A source publishes, sinks record the payloads together with the thread their handler ran in, and
 * a worker lends a second thread. Results within one thread are compared at once; those that cross
 * threads are waited for while events are processed. All tests share the one broker instance, so
 * each must start with the pool topic unused.
 */
#include <QMutex>
#include <QMutexLocker>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <atomic>
#include <memory>

#include <libtez/messaging/messagedefinitions.h>
#include <libtez/messaging/publisher.h>
#include <libtez/messaging/subscriber.h>

using namespace Qt::StringLiterals;
using namespace MessageCatalog;

namespace {

// Records what it receives and in which thread; read from the test thread, hence the lock.
class Sink : public QObject, public Subscriber<Event>
{
    Q_OBJECT

public:
    void subscribePool() { subscribe<Event::FixturePool>(this, &Sink::onPool); }
    // Shared delivery hands over a pointer to the publisher's own message, so the recorded frames
    // can be compared by address.
    void subscribeFrames() { subscribeShared<Event::VideoFrame>(this, &Sink::onFrame); }

    void onPool(const Message<Event::FixturePool> &message)
    {
        const QMutexLocker locker(&m_mutex);
        // Count and thread are added under the same lock, so a test that has seen the count can
        // rely on the thread being there.
        m_counts.append(message.payload.fixtureCount);
        m_threads.append(QThread::currentThread());
    }

    void onFrame(QSharedPointer<Message<Event::VideoFrame>> message)
    {
        const QMutexLocker locker(&m_mutex);
        m_frames.append(message);
        m_threads.append(QThread::currentThread());
    }

    // Returns a copy made under the lock, which the caller can compare while further messages
    // arrive.
    QList<int> counts() const
    {
        const QMutexLocker locker(&m_mutex);
        return m_counts;
    }
    QList<QThread *> threads() const
    {
        const QMutexLocker locker(&m_mutex);
        return m_threads;
    }
    QList<QSharedPointer<Message<Event::VideoFrame>>> frames() const
    {
        const QMutexLocker locker(&m_mutex);
        return m_frames;
    }

private:
    // Mutable so that the const getters can lock it.
    mutable QMutex m_mutex;
    QList<int> m_counts;
    QList<QThread *> m_threads;
    QList<QSharedPointer<Message<Event::VideoFrame>>> m_frames;
};

class Source : public Publisher<Event>
{
public:
    void sendPool(int count)
    {
        Message<Event::FixturePool> message;
        message.payload.fixtureCount = count;
        publish(message);
    }
};

// A started thread that is stopped and joined however the test ends. run() executes a function
// there and returns once it has run, processing the test thread's events meanwhile.
class Worker
{
public:
    Worker()
    {
        m_thread.start();
        // Functions invoked on this object run in the thread it belongs to; the QThread object
        // itself stays with its creator.
        m_context.moveToThread(&m_thread);
    }
    ~Worker()
    {
        // The thread must have ended before the members go, since destroying a running QThread
        // aborts the program.
        m_thread.quit();
        m_thread.wait();
    }
    QThread *thread() { return &m_thread; }

    template<typename F>
    [[nodiscard]] bool run(F f)
    {
        // The flag is shared, not local, because a function that starts only after the wait has
        // timed out would otherwise write to a variable that is gone.
        auto done = std::make_shared<std::atomic_bool>(false);
        QMetaObject::invokeMethod(&m_context, [f, done] {
            f();
            done->store(true);
        });
        // False when the function has not finished within the default timeout, so callers must
        // check the result.
        return QTest::qWaitFor([&done] { return done->load(); });
    }

private:
    QThread m_thread;
    QObject m_context;
};

constexpr quint64 kPoolKey = topicKey<Event::FixturePool>;

} // namespace

class tst_MessageBroker : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void publishBeforeSubscribeThenReceiveQueued();
    void lastSubscriberRemovesMediator();
    void twoPublishersOneTopic();
    void orderFromOneSender();
    void handlerRunsInComponentThread();
    void subscribingTwiceDeliversTwice();
    void sharedDeliveryHandsTheSameObject();
    void sharedSubscribersAreKnown();
    void truncatedMessageIsDropped();
};

void tst_MessageBroker::init()
{
    // Every test starts without any topic in use.
    QTRY_VERIFY(!MessageBroker::instance()->hasMediator(kPoolKey));
}

void tst_MessageBroker::publishBeforeSubscribeThenReceiveQueued()
{
    Worker worker;
    auto source = std::make_unique<Source>();
    // Publishing alone is enough to create the topic's mediator. The message is not kept for later
    // subscribers: the sink below receives 2 but never 1.
    QVERIFY(worker.run([&] { source->sendPool(1); }));
    QVERIFY(MessageBroker::instance()->hasMediator(kPoolKey));

    auto sink = std::make_unique<Sink>();
    sink->subscribePool();
    QVERIFY(worker.run([&] { source->sendPool(2); }));
    // The message comes from the worker, so the handler runs only when the test thread processes
    // events.
    QTRY_COMPARE(sink->counts(), QList<int>({ 2 }));
    QCOMPARE(sink->threads(), QList<QThread *>({ QThread::currentThread() }));

    // Destroy the publisher in its own thread, as a component would be.
    QVERIFY(worker.run([&] { source.reset(); }));
}

void tst_MessageBroker::lastSubscriberRemovesMediator()
{
    auto sink = std::make_unique<Sink>();
    sink->subscribePool();
    QVERIFY(MessageBroker::instance()->hasMediator(kPoolKey));
    sink.reset();
    // The mediator may go only after events have been processed, so its removal is waited for.
    QTRY_VERIFY(!MessageBroker::instance()->hasMediator(kPoolKey));

    Sink fresh;
    fresh.subscribePool();
    QVERIFY(fresh.isSubscribed(Event::FixturePool));
    Source source;
    source.sendPool(5);
    // Sender and receiver share a thread here, so the message has been handled by the time
    // sendPool() returns.
    QCOMPARE(fresh.counts(), QList<int>({ 5 }));
}

void tst_MessageBroker::twoPublishersOneTopic()
{
    Sink sink;
    sink.subscribePool();
    Source a;
    Source b;
    a.sendPool(1);
    b.sendPool(2);
    a.sendPool(3);
    QCOMPARE(sink.counts(), QList<int>({ 1, 2, 3 }));
}

void tst_MessageBroker::orderFromOneSender()
{
    Sink sink;
    sink.subscribePool();
    Worker worker;
    Source source;
    constexpr int kCount = 2000;
    QVERIFY(worker.run([&] {
        for (int i = 0; i < kCount; ++i)
            source.sendPool(i);
    }));
    // Waits for the number of messages first, then copies the list once instead of locking for
    // each of the 2000 comparisons.
    QTRY_COMPARE(sink.counts().size(), kCount);
    const QList<int> counts = sink.counts();
    for (int i = 0; i < kCount; ++i)
        QCOMPARE(counts.at(i), i);
}

void tst_MessageBroker::handlerRunsInComponentThread()
{
    Worker worker;
    auto sink = std::make_unique<Sink>();
    sink->subscribePool();
    // Moved only after subscribing: the thread the sink lives in at delivery counts, not the one
    // it subscribed from.
    sink->moveToThread(worker.thread());

    Source source;
    source.sendPool(7);
    QTRY_COMPARE(sink->counts(), QList<int>({ 7 }));
    QCOMPARE(sink->threads(), QList<QThread *>({ worker.thread() }));

    // The sink now belongs to the worker's thread and is deleted there; left in the smart pointer,
    // it would be destroyed from the test thread while its own thread is running.
    Sink *raw = sink.release();
    QVERIFY(worker.run([raw] { delete raw; }));
}

// Subscriptions are not merged, so one message with 4 arrives as two.
void tst_MessageBroker::subscribingTwiceDeliversTwice()
{
    Sink sink;
    sink.subscribePool();
    sink.subscribePool();
    Source source;
    source.sendPool(4);
    QCOMPARE(sink.counts(), QList<int>({ 4, 4 }));
}

void tst_MessageBroker::sharedDeliveryHandsTheSameObject()
{
    Sink a;
    Sink b;
    a.subscribeFrames();
    b.subscribeFrames();
    Worker worker;
    auto message = QSharedPointer<Message<Event::VideoFrame>>::create();
    message->payload.inputIndex = 3;
    Source source;
    QVERIFY(worker.run([&] { source.publish(message); }));
    QTRY_COMPARE(a.frames().size(), 1);
    QTRY_COMPARE(b.frames().size(), 1);
    // Equal addresses prove that neither sink received a copy, even though the message crossed
    // threads.
    QCOMPARE(a.frames().first().get(), message.get());
    QCOMPARE(b.frames().first().get(), message.get());
    QCOMPARE(a.threads(), QList<QThread *>({ QThread::currentThread() }));
}

// A publisher may skip a costly shared message while nobody takes it; plain subscriptions and
// publishers of the topic do not count.
void tst_MessageBroker::sharedSubscribersAreKnown()
{
    constexpr quint64 kFrameKey = topicKey<Event::VideoFrame>;
    MessageBroker *broker = MessageBroker::instance();
    QVERIFY(!broker->hasSharedSubscribers<kFrameKey>());
    Source source;
    source.publish(QSharedPointer<Message<Event::VideoFrame>>::create());
    QVERIFY(!broker->hasSharedSubscribers<kFrameKey>());
    auto first = std::make_unique<Sink>();
    auto second = std::make_unique<Sink>();
    first->subscribeFrames();
    second->subscribeFrames();
    QVERIFY(broker->hasSharedSubscribers<kFrameKey>());
    second.reset();
    // Gives any pending clean-up the chance to run, so that the next check shows the first sink
    // still counts after the second has gone.
    QCoreApplication::processEvents();
    QVERIFY(broker->hasSharedSubscribers<kFrameKey>());
    first.reset();
    QTRY_VERIFY(!broker->hasSharedSubscribers<kFrameKey>());
}

void tst_MessageBroker::truncatedMessageIsDropped()
{
    Sink sink;
    sink.subscribePool();
    // Uses the bare sender object, because it lets the test emit raw bytes that a normal publish
    // call would not produce.
    PublisherObject sender;
    MessageBroker::instance()->registerPublisher<kPoolKey>(&sender, &PublisherObject::publish);

    Message<Event::FixturePool> message;
    message.payload.fixtureCount = 9;
    QByteArray bytes;
    message.serialize(bytes);
    // Must come before the warning is raised; the test also fails if the warning does not appear.
    QTest::ignoreMessage(QtWarningMsg, "Failed to deserialize data: 1");
    Q_EMIT sender.publish(bytes.chopped(1));
    // The complete message follows the truncated one to show that the subscription survives: only
    // a single 9 is recorded.
    Q_EMIT sender.publish(bytes);
    QCOMPARE(sink.counts(), QList<int>({ 9 }));
}

QTEST_GUILESS_MAIN(tst_MessageBroker)
#include "tst_messagebroker.moc"
