#include <QElapsedTimer>
#include <QScopeGuard>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>


#include "app/backendinterface.h"
#include "applicationrun.h"
#include "app/models/availablesourcemodel.h"
#include "app/models/ethernetinterfacemodel.h"
#include "app/models/modelstack.h"
#include "app/models/streamhandler.h"
#include "app/qmlregistrations.h"
#include "app/settings.h"
#include "e2eprocess.h"
#include "isolatedsettings.h"
#include "poolwatch.h"

using namespace Qt::StringLiterals;
using E2e::JsonProcess;
using State = AvailableSourceModel::SourceState;

namespace {

constexpr int kStartTimeoutMs = 30000;
constexpr QSize kSize(640, 360);
// On the test network, with no host behind it: the connection fails once its neighbour lookup
// has given up, after about 3 s.
const auto kUnreachableStream = u"rtsp://198.18.0.77:8554/live"_s;

} // namespace

// The application's backend and models play the stand-in's sources and an unreachable stream to
// simulated fixtures, and the sources stall and come back: the window is told the truth at
// every moment, and the wall is never left on a source that does not deliver.
class tst_VideoFailover : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void unreachableStandbySaysWhy();
    void primaryBackWhileStandbyCannotPlay();
    void stalledSecondaryGivesWayToPrimary();
    void testPatternWhileNoSourceDelivers();

private:
    /// Waits for a simulator second after sinceCount records in which the fixtures got the
    /// pattern (a or b), only that one if only; the test clock's time it came, or -1.
    qint64 firstSecondOf(char pattern, qsizetype sinceCount, int timeoutMs, bool only = true);
    void setSourceState(const QString &name, const QString &state);
    [[nodiscard]] QString lastSecond() const;

    std::unique_ptr<TestSupport::TestNetwork> m_network;
    std::unique_ptr<E2e::SourcesFile> m_sources;
    QTemporaryDir m_settingsFolder;
    std::unique_ptr<JsonProcess> m_simulator;
    ApplicationObjects m_objects;
    std::unique_ptr<AvailableSourceModel> m_primary;
    std::unique_ptr<AvailableSourceModel> m_secondary;
    QElapsedTimer m_clock;
    qint64 m_secondaryChosenAt = -1;
    bool m_backendStarted = false;
    E2e::SourcesFile::Source m_a = E2e::staticA(kSize.width(), kSize.height());
    E2e::SourcesFile::Source m_b = E2e::staticB(kSize.width(), kSize.height());
};

void tst_VideoFailover::initTestCase()
{
    TEZ_REQUIRE_TEST_NETWORK();
    m_clock.start();
    QVERIFY(m_settingsFolder.isValid());
    m_network = std::make_unique<TestSupport::TestNetwork>();
    QVERIFY2(m_network->build({ { u"ctl"_s, u"eth0"_s, u"198.18.0.1/24"_s, u"02:00:00:00:00:10"_s },
                                { u"fix"_s, u"eth0"_s, u"198.18.0.2/24"_s, {} } }),
             qPrintable(m_network->errorString()));
    QVERIFY2(m_network->enter(u"ctl"_s), qPrintable(m_network->errorString()));
    m_sources = std::make_unique<E2e::SourcesFile>();
    QVERIFY(m_sources->isValid());
    QVERIFY(m_sources->write({ m_a, m_b }));

    // Four fixtures inside the frame, in absolute positioning.
    m_simulator = E2e::startSimulator(
            *m_network, u"fix"_s,
            { u"--address"_s, u"198.18.0.100"_s, u"--grid"_s, u"2x2"_s, u"--frame"_s,
              u"%1x%2"_s.arg(kSize.width()).arg(kSize.height()), u"--check"_s, u"any"_s });
    QVERIFY(m_simulator->isValid());
    QTRY_VERIFY_WITH_TIMEOUT(!m_simulator->records(u"start"_s).isEmpty(), kStartTimeoutMs);

    isolateSettings(m_settingsFolder.path());
    registerFixtureSettingsType();
    m_objects = registerApplicationTypes(QCoreApplication::instance());
    Settings *settings = Settings::instance();
    settings->setCheckForUpdates(false);
    settings->setEthernetInterface(u"eth0"_s);
    settings->setPrimarySource(m_a.name);
    settings->setSecondarySource(kUnreachableStream);
    // The two source boxes, as the window makes them.
    m_primary = std::make_unique<AvailableSourceModel>();
    m_secondary = std::make_unique<AvailableSourceModel>();
    m_secondary->setIsSecondary(true);
    connect(m_secondary.get(), &AvailableSourceModel::sourceStateChanged, this, [this] {
        if (m_secondary->sourceState() == State::Opening && m_secondaryChosenAt < 0)
            m_secondaryChosenAt = m_clock.elapsed();
    });
    E2e::PoolWatch pool;
    BackendInterface::instance()->startBackend();
    m_backendStarted = true;
    QTRY_VERIFY_WITH_TIMEOUT(pool.reports > 0, kStartTimeoutMs);
    m_objects.ethernetModel->scan();
}

void tst_VideoFailover::cleanupTestCase()
{
    E2e::stopBackend(m_backendStarted);
    m_primary.reset();
    m_secondary.reset();
    E2e::deleteApplicationObjects(m_objects);
    if (m_simulator && m_simulator->isValid()) {
        const QString stopError = E2e::stopSimulator(*m_simulator);
        QVERIFY2(stopError.isEmpty(), qPrintable(stopError));
    }
}

qint64 tst_VideoFailover::firstSecondOf(char pattern, qsizetype sinceCount, int timeoutMs,
                                        bool only)
{
    const QString field = pattern == 'a' ? u"frames_a"_s : u"frames_b"_s;
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < timeoutMs) {
        const QList<QJsonObject> seconds = m_simulator->records(u"second"_s);
        for (qsizetype i = sinceCount; i < seconds.size(); ++i) {
            const int frames = seconds.at(i).value(u"frames"_s).toInt();
            const int ofPattern = seconds.at(i).value(field).toInt();
            if (ofPattern > 0 && (!only || ofPattern == frames))
                return m_clock.elapsed();
        }
        QTest::qWait(10);
    }
    return -1;
}

void tst_VideoFailover::setSourceState(const QString &name, const QString &state)
{
    E2e::SourcesFile::Source a = m_a;
    E2e::SourcesFile::Source b = m_b;
    (name == a.name ? a : b).state = state;
    QVERIFY(m_sources->write({ a, b }));
    // Remembered, so that the next write keeps it.
    if (name == m_a.name)
        m_a.state = state;
    else
        m_b.state = state;
}

QString tst_VideoFailover::lastSecond() const
{
    const QList<QJsonObject> seconds = m_simulator->records(u"second"_s);
    if (seconds.isEmpty())
        return u"no simulator second"_s;
    return QString::fromUtf8(QJsonDocument(seconds.constLast()).toJson(QJsonDocument::Compact));
}

void tst_VideoFailover::unreachableStandbySaysWhy()
{
    QTRY_VERIFY_WITH_TIMEOUT(m_secondaryChosenAt >= 0, kStartTimeoutMs);
    QTRY_COMPARE_WITH_TIMEOUT(m_secondary->sourceState(), State::Failed, 10000);
    const qint64 took = m_clock.elapsed() - m_secondaryChosenAt;
    qInfo("standby failed with its reason %lld ms after it was chosen", took);
    QVERIFY2(took < 5000, qPrintable(QString::number(took)));
    QCOMPARE(m_secondary->sourceReason(), u"No route to host"_s);
    // Meanwhile the primary is on air and delivering.
    QTRY_COMPARE_WITH_TIMEOUT(m_primary->sourceState(), State::Live, kStartTimeoutMs);
    QVERIFY(!StreamHandler::instance()->isSecondary());
}

void tst_VideoFailover::primaryBackWhileStandbyCannotPlay()
{
    QVERIFY2(firstSecondOf('a', 0, kStartTimeoutMs) >= 0, qPrintable(lastSecond()));
    StreamHandler *handler = StreamHandler::instance();

    setSourceState(m_a.name, u"stalled"_s);
    QTRY_VERIFY_WITH_TIMEOUT(handler->videoLost(), 5000);
    QCOMPARE(handler->fps(), 0.0);
    QCOMPARE(handler->output(), StreamHandler::Output::Hold);
    // The stall lasts five seconds; the wall is never handed to the standby that cannot play.
    QTest::qWait(5000);
    QVERIFY(!handler->isSecondary());
    QVERIFY(handler->videoLost());
    QVERIFY(handler->msSinceLastFrame() >= 5000);
    QCOMPARE(m_secondary->sourceState(), State::Failed);

    const qsizetype seconds = m_simulator->records(u"second"_s).size();
    const qint64 back = m_clock.elapsed();
    setSourceState(m_a.name, u"live"_s);
    QTRY_VERIFY_WITH_TIMEOUT(!handler->videoLost(), 5000);
    const qint64 windowKnows = m_clock.elapsed() - back;
    const qint64 fixturesSee = firstSecondOf('a', seconds, 5000, false);
    QVERIFY2(fixturesSee >= 0, qPrintable(lastSecond()));
    // The simulator reports once a second, so its report comes up to a second after the frames.
    qInfo("primary back: the window knew after %lld ms, the fixtures' report came after %lld ms",
          windowKnows, fixturesSee - back);
    QVERIFY2(fixturesSee - back < 3000, qPrintable(QString::number(fixturesSee - back)));
    QVERIFY(!handler->isSecondary());
}

void tst_VideoFailover::stalledSecondaryGivesWayToPrimary()
{
    StreamHandler *handler = StreamHandler::instance();
    m_secondary->setCurrentIndex(m_secondary->indexOfValue(m_b.name));
    QTRY_COMPARE_WITH_TIMEOUT(m_secondary->sourceState(), State::Live, 10000);

    // The primary stalls: the live secondary takes over after the stall time.
    setSourceState(m_a.name, u"stalled"_s);
    qsizetype seconds = m_simulator->records(u"second"_s).size();
    QVERIFY2(firstSecondOf('b', seconds, 8000) >= 0, qPrintable(lastSecond()));
    QVERIFY(handler->isSecondary());
    QVERIFY(!handler->videoLost());

    // The primary is back: the secondary stays on air while it delivers.
    setSourceState(m_a.name, u"live"_s);
    QTRY_COMPARE_WITH_TIMEOUT(m_primary->sourceState(), State::Live, 5000);
    seconds = m_simulator->records(u"second"_s).size();
    QVERIFY2(firstSecondOf('b', seconds + 1, 5000) >= 0, qPrintable(lastSecond()));
    QVERIFY(handler->isSecondary());

    // The secondary stalls while the primary delivers: back to the primary.
    const qint64 stalled = m_clock.elapsed();
    seconds = m_simulator->records(u"second"_s).size();
    setSourceState(m_b.name, u"stalled"_s);
    const qint64 fixturesSee = firstSecondOf('a', seconds, 8000, false);
    QVERIFY2(fixturesSee >= 0, qPrintable(lastSecond()));
    qInfo("secondary stalled: the fixtures' report of the primary came after %lld ms",
          fixturesSee - stalled);
    // The stall time, the stand-in's file check and the simulator's second.
    QVERIFY2(fixturesSee - stalled < 3000, qPrintable(QString::number(fixturesSee - stalled)));
    QVERIFY(!handler->isSecondary());
}

// With the test pattern as the loss output, the fixtures get it on the output's own clock while
// no source delivers: datagrams at its rate, none of them a picture of either source. The window
// says so, and the primary's return puts its picture back.
void tst_VideoFailover::testPatternWhileNoSourceDelivers()
{
    StreamHandler *handler = StreamHandler::instance();
    Settings::instance()->setVideoLossOutput(u"test"_s);
    const auto restore = qScopeGuard([] { Settings::instance()->setVideoLossOutput(u"hold"_s); });
    setSourceState(m_a.name, u"stalled"_s);
    setSourceState(m_b.name, u"stalled"_s);
    QTRY_VERIFY_WITH_TIMEOUT(handler->videoLost(), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(handler->output(), StreamHandler::Output::TestPattern, 5000);

    // A whole simulator second of it, the one after the one under way.
    const qsizetype seconds = m_simulator->records(u"second"_s).size();
    QTRY_VERIFY_WITH_TIMEOUT(m_simulator->records(u"second"_s).size() >= seconds + 2, 5000);
    const QJsonObject second = m_simulator->records(u"second"_s).at(seconds + 1);
    const int frames = second.value(u"frames"_s).toInt();
    // Four fixtures at the own clock's 30 fps, with room for a loaded machine.
    QVERIFY2(frames >= 4 * 15, qPrintable(lastSecond()));
    QCOMPARE(second.value(u"mismatches"_s).toInt(), frames);

    const qsizetype before = m_simulator->records(u"second"_s).size();
    setSourceState(m_a.name, u"live"_s);
    QVERIFY2(firstSecondOf('a', before, 8000, false) >= 0, qPrintable(lastSecond()));
    QTRY_VERIFY_WITH_TIMEOUT(!handler->videoLost(), 5000);
}

QTEST_MAIN(tst_VideoFailover)
#include "tst_videofailover.moc"
