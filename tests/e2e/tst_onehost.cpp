#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>

#include "e2eprocess.h"

using namespace Qt::StringLiterals;
using E2e::JsonProcess;
using E2e::perFixture;

namespace {

constexpr int kFixtures = 20;
// Every frame goes to all fixtures, so over a few seconds each fixture counts the frames of the
// best-fed one. The simulator reads the fixtures' sockets one after another, so on a loaded
// machine a second's boundary may fall between the datagrams of a few frames.
constexpr qint64 kFrameCountSlack = 5;
constexpr int kStartTimeoutMs = 30000;

// 5 x 4 fixtures of 54 x 36, 470 and 350 pixels apart: the right column (x 1880) and the bottom
// row (y 1050) reach over the edge of the 1920 x 1080 frame.
QByteArray layout()
{
    QJsonArray fixtures;
    for (int i = 0; i < kFixtures; ++i) {
        fixtures.append(QJsonObject { { u"x"_s, 470 * (i % 5) }, { u"y"_s, 350 * (i / 5) } });
    }
    return QJsonDocument(QJsonObject { { u"fixtures"_s, fixtures } }).toJson();
}

} // namespace

/// One controller and twenty simulated fixtures on one segment, the whole library from the
/// stand-in video to the fixtures' pixels. The two tests share the running programs, in order.
class tst_OneHost : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void pixelsReachEveryFixture();
    void primaryStallFallsBackToSecondary();

private:
    // The latest simulator second that follows the given number of records.
    QJsonObject nextSecond(qsizetype after, int timeoutMs = 5000);

    std::unique_ptr<TestSupport::TestNetwork> m_network;
    std::unique_ptr<E2e::SourcesFile> m_sources;
    QTemporaryDir m_folder;
    std::unique_ptr<JsonProcess> m_simulator;
    std::unique_ptr<JsonProcess> m_host;
    QString m_hostId;
};

void tst_OneHost::initTestCase()
{
    TEZ_REQUIRE_TEST_NETWORK();
    m_network = std::make_unique<TestSupport::TestNetwork>();
    QVERIFY2(m_network->build({ { u"ctl"_s, u"eth0"_s, u"198.18.0.1/24"_s, u"02:00:00:00:00:10"_s },
                                { u"fix"_s, u"eth0"_s, u"198.18.0.2/24"_s, {} } }),
             qPrintable(m_network->errorString()));

    m_sources = std::make_unique<E2e::SourcesFile>();
    QVERIFY(m_sources->isValid());
    QVERIFY(m_sources->write({ E2e::staticA(), E2e::staticB() }));
    QVERIFY(m_folder.isValid());
    QFile layoutFile(m_folder.filePath(u"layout.json"_s));
    QVERIFY(layoutFile.open(QIODevice::WriteOnly));
    layoutFile.write(layout());
    layoutFile.close();

    m_simulator = E2e::startSimulator(*m_network, u"fix"_s,
                                      { u"--address"_s, u"198.18.0.100"_s, u"--layout"_s,
                                        layoutFile.fileName(), u"--check"_s, u"any"_s });
    QVERIFY(m_simulator->isValid());
    m_host = E2e::startHost(*m_network, u"ctl"_s,
                            { u"--primary"_s, E2e::staticA().name, u"--secondary"_s,
                              E2e::staticB().name });
    QVERIFY(m_host->isValid());

    QTRY_VERIFY2_WITH_TIMEOUT(!m_host->records(u"start"_s).isEmpty(), m_host->errorTail(),
                              kStartTimeoutMs);
    m_hostId = m_host->records(u"start"_s).constFirst().value(u"peer_id").toString();
    QCOMPARE(m_hostId, u"0x0000020000000010"_s);
}

void tst_OneHost::cleanupTestCase()
{
    if (m_simulator && m_simulator->isValid()) {
        m_simulator->command("quit");
        QVERIFY(m_simulator->process().waitForFinished(10000));
    }
    if (!m_host || !m_host->isValid())
        return;
    const QString stopError = E2e::stopHost(*m_host);
    QVERIFY2(stopError.isEmpty(), qPrintable(stopError));
}

QJsonObject tst_OneHost::nextSecond(qsizetype after, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (m_simulator->records(u"second"_s).size() <= after && timer.elapsed() < timeoutMs)
        QTest::qWait(20);
    const QList<QJsonObject> seconds = m_simulator->records(u"second"_s);
    return seconds.size() > after ? seconds.at(after) : QJsonObject();
}

void tst_OneHost::pixelsReachEveryFixture()
{
    // Two seconds of initialisation, the election, the warm-up; then every fixture is fed.
    QTRY_VERIFY2_WITH_TIMEOUT(!m_host->records(u"stream"_s).isEmpty(), m_host->errorTail(),
                              kStartTimeoutMs);
    QCOMPARE(m_host->records(u"stream"_s).constFirst().value(u"state"), u"running"_s);
    QTRY_COMPARE_WITH_TIMEOUT(m_host->records(u"fixtures"_s).constLast().value(u"count").toInt(),
                              kFixtures, kStartTimeoutMs);

    // Skip the second in which the streams started, then look at three full ones. How many
    // frames a second the controller manages depends on the machine (the end-to-end benchmark
    // measures it); what is checked here is that every frame reaches every fixture.
    const qsizetype first = m_simulator->records(u"second"_s).size() + 1;
    QList<qint64> frames(kFixtures, 0);
    for (qsizetype s = first; s < first + 3; ++s) {
        const QJsonObject second = nextSecond(s);
        QVERIFY2(!second.isEmpty(), "the simulator stopped reporting");
        qInfo("second %lld: fps %.1f, slowest fixture %.1f", qlonglong(s),
              second.value(u"fps").toDouble(), second.value(u"fps_min").toDouble());
        for (int i = 0; i < kFixtures; ++i) {
            QVERIFY2(perFixture(second, i, u"frames"_s) > 0,
                     qPrintable(QJsonDocument(second).toJson(QJsonDocument::Compact)));
            QCOMPARE(perFixture(second, i, u"frames_b"_s), 0);
            QCOMPARE(second.value(u"per_fixture").toArray().at(i).toObject().value(u"sender"),
                     m_hostId);
            frames[i] += perFixture(second, i, u"frames"_s);
        }
    }
    const qint64 most = *std::max_element(frames.cbegin(), frames.cend());
    for (int i = 0; i < kFixtures; ++i) {
        QVERIFY2(frames.at(i) >= most - kFrameCountSlack,
                 qPrintable(u"fixture %1 got %2 frames, the best-fed one %3"_s.arg(i)
                                    .arg(frames.at(i)).arg(most)));
    }
    // Not one wrong frame since the simulator started, the first ones after the warm-up and
    // the windows reaching over the frame's edges included.
    QCOMPARE(m_simulator->records(u"second"_s).constLast().value(u"mismatches_total").toInt(), 0);
}

void tst_OneHost::primaryStallFallsBackToSecondary()
{
    E2e::SourcesFile::Source stalled = E2e::staticA();
    stalled.state = u"stalled"_s;
    QElapsedTimer sinceStall;
    sinceStall.start();
    QVERIFY(m_sources->write({ stalled, E2e::staticB() }));

    // A second in which every fixture received only pattern b.
    const auto allB = [this] {
        const QList<QJsonObject> seconds = m_simulator->records(u"second"_s);
        if (seconds.isEmpty())
            return false;
        for (int i = 0; i < kFixtures; ++i) {
            const qint64 frames = perFixture(seconds.constLast(), i, u"frames"_s);
            if (frames == 0 || perFixture(seconds.constLast(), i, u"frames_b"_s) != frames)
                return false;
        }
        return true;
    };
    const auto anyB = [this] {
        const QList<QJsonObject> seconds = m_simulator->records(u"second"_s);
        return !seconds.isEmpty() && seconds.constLast().value(u"frames_b").toInt() > 0;
    };
    QTRY_VERIFY_WITH_TIMEOUT(anyB(), 15000);
    qInfo("first pattern b frames in the second reported %lld ms after the stall",
          qlonglong(sinceStall.elapsed()));
    QTRY_VERIFY_WITH_TIMEOUT(allB(), 15000);
    QCOMPARE(m_simulator->records(u"second"_s).constLast().value(u"mismatches_total").toInt(), 0);
}

QTEST_GUILESS_MAIN(tst_OneHost)
#include "tst_onehost.moc"
