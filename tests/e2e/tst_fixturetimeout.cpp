#include <QElapsedTimer>
#include <QJsonObject>
#include <QTest>

#include <memory>

#include "e2eprocess.h"

using namespace Qt::StringLiterals;
using E2e::perFixture;

namespace {

constexpr int kStartTimeoutMs = 30000;

// The fixture's id as the simulator derives it: 0x5a53 in the top 16 bits, its IPv4 address in
// the low 32 (198.18.0.101, the second fixture).
const QString kMutedId = u"0x5a530000c6120065"_s;

qsizetype countOf(const E2e::JsonProcess &host, const QString &action)
{
    qsizetype count = 0;
    for (const QJsonObject &record : host.records(u"fixture"_s)) {
        if (record.value(u"id") == kMutedId && record.value(u"action") == action)
            ++count;
    }
    return count;
}

} // namespace

/// A fixture that stops answering status requests is polled every 500 ms, dropped from the pool
/// 10 s after its last answer, and made anew when it answers again.
class tst_FixtureTimeout : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void silentFixtureIsPolledDroppedAndMadeAnew();
};

void tst_FixtureTimeout::initTestCase()
{
    TEZ_REQUIRE_TEST_NETWORK();
}

void tst_FixtureTimeout::silentFixtureIsPolledDroppedAndMadeAnew()
{
    TestSupport::TestNetwork network;
    QVERIFY2(network.build({ { u"ctl"_s, u"eth0"_s, u"198.18.0.1/24"_s, u"02:00:00:00:00:10"_s },
                             { u"fix"_s, u"eth0"_s, u"198.18.0.2/24"_s, {} } }),
             qPrintable(network.errorString()));
    E2e::SourcesFile sources;
    QVERIFY(sources.write({ E2e::staticA(640, 360) }));
    auto simulator = E2e::startSimulator(network, u"fix"_s,
                                         { u"--address"_s, u"198.18.0.100"_s, u"--grid"_s,
                                           u"2x1"_s, u"--frame"_s, u"640x360"_s });
    auto host = E2e::startHost(network, u"ctl"_s, { u"--primary"_s, E2e::staticA().name });
    QVERIFY(simulator->isValid() && host->isValid());

    QTRY_VERIFY2_WITH_TIMEOUT(!host->records(u"stream"_s).isEmpty(), host->errorTail(),
                              kStartTimeoutMs);
    QTRY_COMPARE_WITH_TIMEOUT(countOf(*host, u"added"_s), 1, kStartTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(simulator->records(u"second"_s).size() >= 2
                                 && perFixture(simulator->records(u"second"_s).constLast(), 1,
                                               u"frames"_s)
                                     > 0,
                             kStartTimeoutMs);

    simulator->command("mute-status 1");
    QTRY_VERIFY_WITH_TIMEOUT(!simulator->records(u"command"_s).isEmpty(), 5000);
    QVERIFY(simulator->records(u"command"_s).constFirst().value(u"ok").toBool());
    QElapsedTimer muted;
    muted.start();
    const qsizetype mutedAt = simulator->records(u"second"_s).size();

    QTRY_COMPARE_WITH_TIMEOUT(countOf(*host, u"removed"_s), 1, 20000);
    const qint64 removalMs = muted.elapsed();
    qInfo("dropped %lld ms after the fixture fell silent", qlonglong(removalMs));
    // 10 s after the last answer, which came at most one polling interval before the mute.
    QVERIFY2(removalMs > 8000 && removalMs < 14000, qPrintable(QString::number(removalMs)));

    // Polled about twice a second in every full second between the mute and the removal.
    const QList<QJsonObject> seconds = simulator->records(u"second"_s);
    qint64 requests = 0;
    int fullSeconds = 0;
    for (qsizetype s = mutedAt + 1; s + 1 < seconds.size() && fullSeconds < 8; ++s, ++fullSeconds) {
        const qint64 perSecond = perFixture(seconds.at(s), 1, u"status_requests"_s);
        QVERIFY2(perSecond >= 1 && perSecond <= 3, qPrintable(QString::number(perSecond)));
        requests += perSecond;
    }
    QVERIFY(fullSeconds >= 6);
    qInfo("%lld status requests in %d seconds", qlonglong(requests), fullSeconds);
    // The pool reports the new count just before the removal.
    const QList<QJsonObject> &records = host->allRecords();
    qsizetype at = 0;
    while (at < records.size()
           && !(records.at(at).value(u"type") == u"fixture"_s
                && records.at(at).value(u"action") == u"removed"_s))
        ++at;
    QVERIFY(at > 0 && at < records.size());
    QCOMPARE(records.at(at - 1).value(u"type"), u"fixtures"_s);
    QCOMPARE(records.at(at - 1).value(u"count").toInt(), 1);

    // Its presence goes on, so its next presence packet makes it anew; answering again, it is
    // fed again.
    simulator->command("unmute-status 1");
    QTRY_COMPARE_WITH_TIMEOUT(countOf(*host, u"added"_s), 2, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(host->records(u"fixtures"_s).constLast().value(u"count").toInt(), 2,
                              5000);
    const qsizetype backAt = simulator->records(u"second"_s).size();
    QTRY_VERIFY_WITH_TIMEOUT(simulator->records(u"second"_s).size() > backAt + 1
                                 && perFixture(simulator->records(u"second"_s).constLast(), 1,
                                               u"frames"_s)
                                     > 0,
                             10000);

    simulator->command("quit");
    QVERIFY(simulator->process().waitForFinished(10000));
    const QString stopError = E2e::stopHost(*host);
    QVERIFY2(stopError.isEmpty(), qPrintable(stopError));
}

QTEST_GUILESS_MAIN(tst_FixtureTimeout)
#include "tst_fixturetimeout.moc"
