#include <QNetworkDatagram>
#include <QTest>

#include <libtez/network/requestpacer.h>

using namespace Qt::StringLiterals;

namespace {

QNetworkDatagram requestTo(int host, char tag = 'r')
{
    return QNetworkDatagram(QByteArray(1, tag), QHostAddress(u"198.18.0.%1"_s.arg(host)), 7001);
}

QList<int> hostsOf(const QList<QNetworkDatagram> &datagrams)
{
    QList<int> hosts;
    for (const QNetworkDatagram &datagram : datagrams)
        hosts.append(int(datagram.destinationAddress().toIPv4Address() & 0xff));
    return hosts;
}

} // namespace

class tst_RequestPacer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void capacityFor_data();
    void capacityFor();
    void heldUntilAnswered();
    void heldReplacedInPlace();
    void unansweredGivenUp();
};

void tst_RequestPacer::capacityFor_data()
{
    QTest::addColumn<int>("bufferBytes");
    QTest::addColumn<qsizetype>("answers");

    QTest::newRow("system default") << 212992 << qsizetype(78);
    QTest::newRow("4 MiB asked, doubled") << 8388608 << qsizetype(3072);
    QTest::newRow("smaller than one answer") << 1024 << qsizetype(1);
    QTest::newRow("unknown") << -1 << qsizetype(1);
}

void tst_RequestPacer::capacityFor()
{
    QFETCH(int, bufferBytes);
    QFETCH(qsizetype, answers);
    QCOMPARE(RequestPacer::capacityFor(bufferBytes), answers);
}

// No more on their way than the capacity; each answer read lets the oldest held one go, and a
// new request never overtakes those held.
void tst_RequestPacer::heldUntilAnswered()
{
    RequestPacer pacer;
    pacer.setCapacity(2);
    QVERIFY(pacer.admit(0));
    QVERIFY(pacer.admit(0));
    QVERIFY(!pacer.admit(0));
    for (int host = 3; host <= 5; ++host)
        pacer.hold(requestTo(host));
    QCOMPARE(pacer.held(), 3);

    QList<QNetworkDatagram> out;
    pacer.release(1, out);
    QVERIFY(out.isEmpty());
    pacer.answersRead(1);
    pacer.release(1, out);
    QCOMPARE(hostsOf(out), QList<int>({ 3 }));
    QVERIFY(!pacer.admit(1));
    pacer.answersRead(5); // more than awaited: a late answer, or one nobody asked for
    QCOMPARE(pacer.awaited(), 0);
    out.clear();
    pacer.release(2, out);
    QCOMPARE(hostsOf(out), QList<int>({ 4, 5 }));
    QCOMPARE(pacer.held(), 0);
    QCOMPARE(pacer.awaited(), 2);
}

// A second request for a fixture already waiting replaces the first in its place: one request
// per fixture, the newest placement, and nobody pushed back.
void tst_RequestPacer::heldReplacedInPlace()
{
    RequestPacer pacer;
    pacer.setCapacity(1);
    QVERIFY(pacer.admit(0));
    pacer.hold(requestTo(7, 'a'));
    pacer.hold(requestTo(8, 'a'));
    pacer.hold(requestTo(7, 'b'));
    QCOMPARE(pacer.held(), 2);

    QList<QNetworkDatagram> out;
    pacer.answersRead(1);
    pacer.release(0, out);
    QCOMPARE(hostsOf(out), QList<int>({ 7 }));
    QCOMPARE(out.first().data(), "b"_ba);
    // Once it has left, a new request for it waits in line again.
    pacer.hold(requestTo(7, 'c'));
    pacer.answersRead(1);
    out.clear();
    pacer.release(0, out);
    QCOMPARE(hostsOf(out), QList<int>({ 8 }));
    QCOMPARE(pacer.held(), 1);
}

// Answers that do not come stop being awaited after the wait, so silent fixtures hold back the
// others only that long.
void tst_RequestPacer::unansweredGivenUp()
{
    RequestPacer pacer;
    pacer.setCapacity(1);
    QCOMPARE(pacer.nextExpiryMs(), -1);
    QVERIFY(pacer.admit(100));
    pacer.hold(requestTo(2));
    QCOMPARE(pacer.nextExpiryMs(), 100 + RequestPacer::kAnswerWaitMs);

    QList<QNetworkDatagram> out;
    pacer.release(100 + RequestPacer::kAnswerWaitMs - 1, out);
    QVERIFY(out.isEmpty());
    pacer.release(100 + RequestPacer::kAnswerWaitMs, out);
    QCOMPARE(hostsOf(out), QList<int>({ 2 }));
    QCOMPARE(pacer.nextExpiryMs(), 100 + 2 * RequestPacer::kAnswerWaitMs);
}

QTEST_GUILESS_MAIN(tst_RequestPacer)
#include "tst_requestpacer.moc"
