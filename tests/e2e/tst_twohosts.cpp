#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <memory>

#include "e2eprocess.h"

using namespace Qt::StringLiterals;
using E2e::JsonProcess;

namespace {

constexpr int kFixtures = 4;
constexpr int kStartTimeoutMs = 30000;
// What the test allows between the master's last health packet and the backup's first pixel
// data: failover after 200 ms without health, election, warm-up and the next frame take about
// 250 ms; the rest is room for a loaded machine.
constexpr qint64 kTakeoverLimitUs = 1000000;

qint64 timeOf(const QJsonObject &record)
{
    return record.value(u"t_us").toInteger();
}

QString dump(const JsonProcess &process)
{
    QStringList lines;
    for (const QJsonObject &record : process.allRecords())
        lines.append(QString::fromUtf8(QJsonDocument(record).toJson(QJsonDocument::Compact)));
    return lines.join(u'\n');
}

} // namespace

/// Two controllers on one segment with four simulated fixtures: only the elected master feeds
/// them, and when it dies the backup takes over.
class tst_TwoHosts : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void backupTakesOverFromKilledMaster();
};

void tst_TwoHosts::initTestCase()
{
    TEZ_REQUIRE_TEST_NETWORK();
}

void tst_TwoHosts::backupTakesOverFromKilledMaster()
{
    TestSupport::TestNetwork network;
    // The lower MAC gives the lower peer id, the higher priority: host a is to be master.
    QVERIFY2(network.build({ { u"a"_s, u"eth0"_s, u"198.18.0.1/24"_s, u"02:00:00:00:00:01"_s },
                             { u"b"_s, u"eth0"_s, u"198.18.0.2/24"_s, u"02:00:00:00:00:02"_s },
                             { u"fix"_s, u"eth0"_s, u"198.18.0.3/24"_s, {} } }),
             qPrintable(network.errorString()));
    E2e::SourcesFile sources;
    QVERIFY(sources.write({ E2e::staticA(640, 360) }));

    auto simulator = E2e::startSimulator(network, u"fix"_s,
                                         { u"--address"_s, u"198.18.0.100"_s, u"--grid"_s,
                                           u"2x2"_s, u"--frame"_s, u"640x360"_s, u"--check"_s,
                                           u"a"_s });
    const QStringList options { u"--primary"_s, E2e::staticA().name, u"--log-health"_s };
    auto master = E2e::startHost(network, u"a"_s, options);
    QVERIFY(simulator->isValid() && master->isValid());
    const QString masterId = u"0x0000020000000001"_s;
    const QString backupId = u"0x0000020000000002"_s;

    // Every fixture is fed by the master. A backup that joins then learns of it while it
    // initialises and stays off. (Two controllers that start at the same moment both elect
    // themselves until the first health packet arrives.)
    const auto sendersAre = [&](const QString &id) {
        const QList<QJsonObject> seconds = simulator->records(u"second"_s);
        if (seconds.isEmpty())
            return false;
        const QJsonArray fixtures = seconds.constLast().value(u"per_fixture").toArray();
        for (const QJsonValue &fixture : fixtures) {
            if (fixture.toObject().value(u"frames").toInt() == 0
                || fixture.toObject().value(u"sender") != id)
                return false;
        }
        return fixtures.size() == kFixtures;
    };
    QTRY_VERIFY2_WITH_TIMEOUT(sendersAre(masterId), master->errorTail(), kStartTimeoutMs);
    auto backup = E2e::startHost(network, u"b"_s, options);
    QVERIFY(backup->isValid());
    QTRY_VERIFY_WITH_TIMEOUT(!backup->records(u"peer"_s).isEmpty()
                                 && backup->records(u"peer"_s).constLast().value(u"state")
                                     == u"HotBackup"_s,
                             kStartTimeoutMs);
    QCOMPARE(backup->records(u"peer"_s).constLast().value(u"master"), masterId);
    QTest::qWait(1500); // long enough for a wrongly running backup to show
    QVERIFY(sendersAre(masterId));
    QVERIFY2(backup->records(u"data"_s).isEmpty(), qPrintable(dump(*backup)));
    QVERIFY2(backup->records(u"stream"_s).isEmpty(), qPrintable(dump(*backup)));
    for (const QJsonObject &change : simulator->records(u"sender"_s))
        QCOMPARE(change.value(u"sender"), masterId);
    QCOMPARE(simulator->records(u"second"_s).constLast().value(u"mismatches_total").toInt(), 0);

    master->process().kill();
    QVERIFY(master->process().waitForFinished(10000));
    master->drain();
    const QList<QJsonObject> health = master->records(u"health"_s);
    QVERIFY(!health.isEmpty());

    QTRY_VERIFY2_WITH_TIMEOUT(!backup->records(u"data"_s).isEmpty(), backup->errorTail(), 10000);
    const qint64 takeoverUs = timeOf(backup->records(u"data"_s).constFirst()) - timeOf(health.constLast());
    qInfo("backup's first pixel data %.1f ms after the master's last health packet",
          takeoverUs / 1000.0);
    QVERIFY2(takeoverUs > 0 && takeoverUs < kTakeoverLimitUs,
             qPrintable(QString::number(takeoverUs)));
    QTRY_VERIFY_WITH_TIMEOUT(sendersAre(backupId), 10000);
    QCOMPARE(simulator->records(u"sender"_s).size(), 2 * kFixtures); // first sender, then the backup
    QCOMPARE(simulator->records(u"second"_s).constLast().value(u"mismatches_total").toInt(), 0);

    const QString stopError = E2e::stopHost(*backup);
    QVERIFY2(stopError.isEmpty(), qPrintable(stopError));
}

QTEST_GUILESS_MAIN(tst_TwoHosts)
#include "tst_twohosts.moc"
