#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>

#include <libtez/messaging/publisher.h>

#include "app/backendinterface.h"
#include "applicationrun.h"
#include "app/models/ethernetinterfacemodel.h"
#include "app/models/modelstack.h"
#include "app/qmlregistrations.h"
#include "app/settings.h"
#include "app/showcontrol/showcontrol.h"
#include "app/showcontrol/showstatetracker.h"
#include "e2eprocess.h"
#include "poolwatch.h"
#include "fixtureemulator.h"
#include "isolatedsettings.h"
#include "pixelchecker.h"
#include "showcontrol/devtools.h"
#include "showcontrol/showcontrolclients.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using E2e::FixtureEmulator;
using Frame = FixtureEmulator::Frame;

namespace {

constexpr int kStartTimeoutMs = 30000;
constexpr quint16 kOscPort = 9000;
constexpr quint16 kHttpPort = 8080;
constexpr quint64 kFirstId = 0x5a530a4d00650001;
const QSize kFrameSize(1920, 1080);
const QSize kWindow(54, 36);
constexpr int kFixtures = 3;
const QPoint kPositions[kFixtures] = { { 100, 100 }, { 900, 500 }, { 1500, 900 } };
// One frame at the sources' 60 fps.
constexpr auto kFrame = 1000ms / 60;
// Datagrams that may still carry what was before once the show control has answered a command:
// the frame under way when it reaches the library.
constexpr qsizetype kLateFrames = 1;

// Chooses the sources as the window's source lists do.
class SourceChoice : public Publisher<MessageCatalog::Command>
{
public:
    void choose(const QString &primary, const QString &secondary)
    {
        Message<MessageCatalog::Command::VideoInput> message;
        message.header.action = MessageCatalog::Action::Apply;
        message.payload.primarySource = primary;
        message.payload.secondarySource = secondary;
        publish(message);
    }
};

SimFixture fixtureAt(int index)
{
    SimFixture fixture;
    fixture.id = kFirstId + quint64(index);
    fixture.address = QHostAddress(u"198.18.0.%1"_s.arg(100 + index));
    fixture.mac = { 0x02, 0x00, 0x00, 0x00, 0x01, quint8(index) };
    fixture.name = u"Wall %1"_s.arg(index + 1);
    fixture.resolution = kWindow;
    fixture.x = quint16(kPositions[index].x());
    fixture.y = quint16(kPositions[index].y());
    return fixture;
}

QByteArray patternOf(PixelChecker::Pattern pattern, int index)
{
    return PixelChecker::render(pattern, kFrameSize, kPositions[index] + QPoint(4, 4), kWindow);
}

QByteArray solid(uchar red, uchar green, uchar blue)
{
    const char pixel[] = { char(red), char(green), char(blue) };
    return QByteArray(pixel, 3).repeated(kWindow.width() * kWindow.height());
}

bool isZeros(const QByteArray &pixels)
{
    return pixels.size() == kWindow.width() * kWindow.height() * 3
            && std::all_of(pixels.begin(), pixels.end(), [](char byte) { return byte == 0; });
}

// The level of pixels against the pattern's bytes: the sum of one over the sum of the other.
double levelOf(const QByteArray &pixels, const QByteArray &pattern)
{
    double sum = 0.0;
    double full = 0.0;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        sum += i < pixels.size() ? uchar(pixels.at(i)) : 0;
        full += uchar(pattern.at(i));
    }
    return full > 0.0 ? sum / full : 0.0;
}

QByteArray hexId(int index)
{
    return u"%1"_s.arg(kFirstId + quint64(index), 16, 16, QChar(u'0')).toLatin1();
}

} // namespace

// The whole chain on a test network: OSC and HTTP requests to the application's show control,
// through the bus to the library's output controls, and the bytes every fixture then gets. The
// application's backend and models run in this process without a window; the fixtures are
// emulated on a host of their own and keep every datagram.
class tst_ShowOutput : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void startsBlackedOut();
    void blackoutCutsAtTheNextFrame();
    void intensityScalesEveryByte();
    void blackoutFadeIsSteady();
    void testPatternFromHttp();
    void identifyFlashesOneFixture();
    void freezeHoldsWhileTheSourceMoves();
    void webPanelDarkensTheFixtures();
    void testPatternWithoutVideo();

private:
    // Sends the message and waits for its "ok" reply.
    void osc(const QByteArray &address, const QList<OscArgument> &arguments = {});
    // Where each fixture's datagrams stand now.
    [[nodiscard]] QList<qsizetype> marks() const;
    // Waits until every fixture has had count datagrams after its mark; false on time-out.
    [[nodiscard]] bool waitForFrames(const QList<qsizetype> &from, qsizetype count,
                                     int timeoutMs = 10000) const;
    // Checks that after mark each fixture's datagrams turn into what isNew takes within
    // kLateFrames, with what isOld takes before, and stay so.
    void verifyCut(const QList<qsizetype> &from,
                   const std::function<bool(int, const QByteArray &)> &isOld,
                   const std::function<bool(int, const QByteArray &)> &isNew);

    std::unique_ptr<TestSupport::TestNetwork> m_network;
    std::unique_ptr<E2e::SourcesFile> m_sources;
    QTemporaryDir m_settingsFolder;
    std::unique_ptr<FixtureEmulator> m_fixtures;
    std::unique_ptr<ShowControl> m_showControl;
    std::unique_ptr<OscDesk> m_desk;
    ApplicationObjects m_objects;
    bool m_backendStarted = false;
};

void tst_ShowOutput::initTestCase()
{
    QLoggingCategory::setFilterRules(u"*.debug=false"_s);
    TEZ_REQUIRE_TEST_NETWORK();
    QVERIFY(m_settingsFolder.isValid());
    m_network = std::make_unique<TestSupport::TestNetwork>();
    QVERIFY2(m_network->build({ { u"ctl"_s, u"eth0"_s, u"198.18.0.1/24"_s, u"02:00:00:00:00:10"_s },
                                { u"fix"_s, u"eth0"_s, u"198.18.0.2/24"_s, {} } }),
             qPrintable(m_network->errorString()));
    QList<SimFixture> fixtures;
    for (int i = 0; i < kFixtures; ++i) {
        fixtures.append(fixtureAt(i));
        QVERIFY2(m_network->ip(u"fix"_s, { u"addr"_s, u"add"_s,
                                           fixtures.last().address.toString() + u"/24"_s,
                                           u"dev"_s, u"eth0"_s }),
                 qPrintable(m_network->errorString()));
    }
    {
        const TestSupport::TestNetwork::Scope scope(*m_network, u"fix"_s);
        m_fixtures = std::make_unique<FixtureEmulator>(fixtures, u"eth0"_s);
    }
    QVERIFY2(m_fixtures->isValid(), qPrintable(m_fixtures->errorString()));

    QVERIFY2(m_network->enter(u"ctl"_s), qPrintable(m_network->errorString()));
    m_sources = std::make_unique<E2e::SourcesFile>();
    QVERIFY(m_sources->isValid());
    QVERIFY(m_sources->write({ E2e::staticA(), E2e::staticB() }));

    isolateSettings(m_settingsFolder.path());
    registerFixtureSettingsType();
    m_objects = registerApplicationTypes(QCoreApplication::instance());
    Settings *settings = Settings::instance();
    settings->setCheckForUpdates(false);
    settings->setEthernetInterface(u"eth0"_s);
    settings->setPrimarySource(E2e::staticA().name);
    settings->setSecondarySource(E2e::staticB().name);
    settings->setOscPort(kOscPort);
    settings->setHttpPort(kHttpPort);
    settings->setStartBlackedOut(true);
    // As the application makes it: before the backend, so that it hears the first events.
    m_showControl = std::make_unique<ShowControl>(settings);
    QCOMPARE(m_showControl->oscPort(), kOscPort);
    QCOMPARE(m_showControl->httpPort(), kHttpPort);
    m_desk = std::make_unique<OscDesk>();

    E2e::PoolWatch pool;
    BackendInterface::instance()->startBackend();
    m_backendStarted = true;
    QTRY_VERIFY_WITH_TIMEOUT(pool.reports > 0, kStartTimeoutMs);
    m_objects.ethernetModel->scan();
    SourceChoice().choose(E2e::staticA().name, E2e::staticB().name);
    QVERIFY(waitForFrames(QList<qsizetype>(kFixtures, 0), 30, kStartTimeoutMs));
}

void tst_ShowOutput::cleanupTestCase()
{
    E2e::stopBackend(m_backendStarted);
    m_showControl.reset();
    E2e::deleteApplicationObjects(m_objects);
    m_fixtures.reset();
}

void tst_ShowOutput::osc(const QByteArray &address, const QList<OscArgument> &arguments)
{
    m_desk->send(OscMessage { address, arguments }, kOscPort);
    const QList<OscMessage> replies = m_desk->receive(1);
    QCOMPARE(replies.size(), 1);
    QCOMPARE(replies.first().address, "/vendrel/reply");
    QCOMPARE(replies.first().arguments.value(0).bytes, address);
    QCOMPARE(replies.first().arguments.value(1).bytes, "ok");
}

QList<qsizetype> tst_ShowOutput::marks() const
{
    QList<qsizetype> result;
    for (int i = 0; i < kFixtures; ++i)
        result.append(m_fixtures->frameCount(i));
    return result;
}

bool tst_ShowOutput::waitForFrames(const QList<qsizetype> &from, qsizetype count,
                                   int timeoutMs) const
{
    return QTest::qWaitFor(
            [&] {
                for (int i = 0; i < kFixtures; ++i) {
                    if (m_fixtures->frameCount(i) < from.at(i) + count)
                        return false;
                }
                return true;
            },
            timeoutMs);
}

void tst_ShowOutput::verifyCut(const QList<qsizetype> &from,
                               const std::function<bool(int, const QByteArray &)> &isOld,
                               const std::function<bool(int, const QByteArray &)> &isNew)
{
    QVERIFY(waitForFrames(from, kLateFrames + 20));
    for (int i = 0; i < kFixtures; ++i) {
        const QList<Frame> frames = m_fixtures->frames(i, from.at(i));
        qsizetype late = 0;
        while (late < frames.size() && !isNew(i, frames.at(late).pixels)) {
            QVERIFY2(isOld(i, frames.at(late).pixels),
                     qPrintable(u"fixture %1, datagram %2 is neither"_s.arg(i).arg(late)));
            ++late;
        }
        QVERIFY2(late <= kLateFrames,
                 qPrintable(u"fixture %1: %2 datagrams before the change"_s.arg(i).arg(late)));
        for (qsizetype k = late; k < frames.size(); ++k)
            QVERIFY2(isNew(i, frames.at(k).pixels),
                     qPrintable(u"fixture %1, datagram %2 after the change"_s.arg(i).arg(k)));
    }
}

// With startBlackedOut the fixtures get zeros from their first datagram on, at the stream's
// rate; lifting the blackout brings the picture back at the next frame.
void tst_ShowOutput::startsBlackedOut()
{
    for (int i = 0; i < kFixtures; ++i) {
        const QList<Frame> frames = m_fixtures->frames(i);
        QVERIFY(frames.size() >= 30);
        for (const Frame &frame : frames)
            QVERIFY(isZeros(frame.pixels));
    }
    osc("/vendrel/output/blackout", { OscArgument::flag(false) });
    const QList<qsizetype> from = marks();
    verifyCut(
            from, [](int, const QByteArray &pixels) { return isZeros(pixels); },
            [](int i, const QByteArray &pixels) {
                return pixels == patternOf(PixelChecker::Pattern::A, i);
            });
}

void tst_ShowOutput::blackoutCutsAtTheNextFrame()
{
    const auto isA = [](int i, const QByteArray &pixels) {
        return pixels == patternOf(PixelChecker::Pattern::A, i);
    };
    const auto isDark = [](int, const QByteArray &pixels) { return isZeros(pixels); };
    osc("/vendrel/output/blackout", { OscArgument::int32(1) });
    QList<qsizetype> from = marks();
    verifyCut(from, isA, isDark);
    osc("/vendrel/output/blackout", { OscArgument::int32(0) });
    from = marks();
    verifyCut(from, isDark, isA);
}

void tst_ShowOutput::intensityScalesEveryByte()
{
    const auto isA = [](int i, const QByteArray &pixels) {
        return pixels == patternOf(PixelChecker::Pattern::A, i);
    };
    const auto isHalf = [](int i, const QByteArray &pixels) {
        const QByteArray full = patternOf(PixelChecker::Pattern::A, i);
        if (pixels.size() != full.size())
            return false;
        for (qsizetype k = 0; k < full.size(); ++k) {
            if (std::abs(int(uchar(pixels.at(k))) - int(std::lround(0.5 * uchar(full.at(k)))))
                > 1)
                return false;
        }
        return true;
    };
    osc("/vendrel/output/intensity", { OscArgument::float32(0.5f) });
    QList<qsizetype> from = marks();
    verifyCut(from, isA, isHalf);
    osc("/vendrel/output/intensity", { OscArgument::int32(1) });
    from = marks();
    verifyCut(from, isHalf, isA);
}

// A blackout over 2 s: every datagram a step further down, on the line from the picture at the
// command to zeros 2 s later, and zeros from then on.
void tst_ShowOutput::blackoutFadeIsSteady()
{
    constexpr auto kFade = 2000ms;
    const QList<qsizetype> from = marks();
    const FixtureEmulator::Clock::time_point sent = FixtureEmulator::Clock::now();
    osc("/vendrel/output/blackout", { OscArgument::flag(true), OscArgument::float32(2.0f) });
    QTest::qWait(int((kFade + 500ms).count()));
    for (int i = 0; i < kFixtures; ++i) {
        const QByteArray full = patternOf(PixelChecker::Pattern::A, i);
        const QList<Frame> frames = m_fixtures->frames(i, from.at(i));
        QVERIFY(frames.size() >= 100);
        double previous = 1.0;
        bool dark = false;
        for (const Frame &frame : frames) {
            const double level = levelOf(frame.pixels, full);
            QVERIFY2(level <= previous + 0.01,
                     qPrintable(u"fixture %1 brightens: %2 after %3"_s.arg(i).arg(level).arg(
                             previous)));
            previous = level;
            const double elapsed = std::chrono::duration<double>(frame.at - sent).count();
            // The line, with room for the time from the command to the library and the
            // datagram's way back.
            const double expected = std::clamp(1.0 - elapsed / 2.0, 0.0, 1.0);
            QVERIFY2(std::abs(level - expected) < 0.1,
                     qPrintable(u"fixture %1 at %2 s: level %3"_s.arg(i).arg(elapsed).arg(level)));
            if (!dark && isZeros(frame.pixels)) {
                dark = true;
                QVERIFY2(frame.at - sent <= kFade + kFrame + 100ms,
                         qPrintable(u"fixture %1 dark only after %2 s"_s.arg(i).arg(elapsed)));
            }
            if (dark)
                QVERIFY(isZeros(frame.pixels));
        }
        QVERIFY(dark);
    }
    osc("/vendrel/output/blackout", { OscArgument::flag(false) });
    const QList<qsizetype> back = marks();
    verifyCut(
            back, [](int, const QByteArray &pixels) { return isZeros(pixels); },
            [](int i, const QByteArray &pixels) {
                return pixels == patternOf(PixelChecker::Pattern::A, i);
            });
}

// The global test pattern from the HTTP interface, ended by OSC.
void tst_ShowOutput::testPatternFromHttp()
{
    const auto isA = [](int i, const QByteArray &pixels) {
        return pixels == patternOf(PixelChecker::Pattern::A, i);
    };
    const auto isRed = [](int, const QByteArray &pixels) { return pixels == solid(255, 0, 0); };
    const HttpReply reply =
            httpRequest(kHttpPort, "PUT", "/api/v1/output", R"({"test": "red"})");
    QCOMPARE(reply.status, 200);
    QCOMPARE(QJsonDocument::fromJson(reply.body).object().value(u"test"_s).toString(), u"red"_s);
    QList<qsizetype> from = marks();
    verifyCut(from, isA, isRed);
    osc("/vendrel/output/test", { OscArgument::string("off"_ba) });
    from = marks();
    verifyCut(from, isRed, isA);
}

// Identify flashes one fixture white and black, a quarter of a second each, while the others
// keep their picture; at its end the fixture shows its picture again.
void tst_ShowOutput::identifyFlashesOneFixture()
{
    const QList<qsizetype> from = marks();
    const FixtureEmulator::Clock::time_point sent = FixtureEmulator::Clock::now();
    osc("/vendrel/fixture/0x" + hexId(1) + "/identify", { OscArgument::float32(2.0f) });
    QTest::qWait(2600);
    for (const int i : { 0, 2 }) {
        for (const Frame &frame : m_fixtures->frames(i, from.at(i)))
            QVERIFY(frame.pixels == patternOf(PixelChecker::Pattern::A, i));
    }
    const QList<Frame> frames = m_fixtures->frames(1, from.at(1));
    const QByteArray white = solid(255, 255, 255);
    // The phases: runs of white or black, with the time each began.
    QList<FixtureEmulator::Clock::time_point> phaseStarts;
    bool previousWhite = false;
    bool ended = false;
    for (qsizetype k = 0; k < frames.size(); ++k) {
        const QByteArray &pixels = frames.at(k).pixels;
        if (pixels == patternOf(PixelChecker::Pattern::A, 1)) {
            // Before the first flash or after the last one only.
            ended = !phaseStarts.isEmpty();
            continue;
        }
        QVERIFY2(!ended, qPrintable(u"datagram %1 flashes after the end"_s.arg(k)));
        const bool isWhite = pixels == white;
        QVERIFY2(isWhite || isZeros(pixels), qPrintable(u"datagram %1 is no flash"_s.arg(k)));
        if (phaseStarts.isEmpty() || isWhite != previousWhite)
            phaseStarts.append(frames.at(k).at);
        previousWhite = isWhite;
    }
    QVERIFY(ended);
    QVERIFY(frames.constLast().pixels == patternOf(PixelChecker::Pattern::A, 1));
    // Two seconds at 2 Hz: eight phases of 250 ms.
    QCOMPARE(phaseStarts.size(), 8);
    QVERIFY(phaseStarts.first() - sent < 150ms);
    for (qsizetype k = 1; k < phaseStarts.size(); ++k) {
        const auto length = phaseStarts.at(k) - phaseStarts.at(k - 1);
        QVERIFY2(length > 200ms && length < 300ms,
                 qPrintable(u"phase %1 lasts %2 ms"_s.arg(k).arg(
                         std::chrono::duration_cast<std::chrono::milliseconds>(length).count())));
    }
}

// Freeze holds the fixtures' bytes while the source changes from pattern a to pattern b; once
// it ends, the next frames carry pattern b.
void tst_ShowOutput::freezeHoldsWhileTheSourceMoves()
{
    const auto isA = [](int i, const QByteArray &pixels) {
        return pixels == patternOf(PixelChecker::Pattern::A, i);
    };
    const auto isB = [](int i, const QByteArray &pixels) {
        return pixels == patternOf(PixelChecker::Pattern::B, i);
    };
    osc("/vendrel/output/freeze", { OscArgument::flag(true) });
    // Held once the library says so and a frame has gone out since.
    QTRY_VERIFY_WITH_TIMEOUT(m_showControl->tracker()->state().output.freeze, 5000);
    const QList<qsizetype> frozen = marks();
    QVERIFY(waitForFrames(frozen, 2));
    E2e::SourcesFile::Source moved = E2e::staticA();
    moved.pattern = u"b"_s;
    QVERIFY(m_sources->write({ moved, E2e::staticB() }));
    // The runtime reads the file within 200 ms; a second of frames after that.
    QTest::qWait(1200);
    for (int i = 0; i < kFixtures; ++i) {
        const QList<Frame> frames = m_fixtures->frames(i, frozen.at(i));
        QVERIFY(frames.size() >= 30);
        for (const Frame &frame : frames)
            QVERIFY(isA(i, frame.pixels));
    }
    osc("/vendrel/output/freeze", { OscArgument::flag(false) });
    const QList<qsizetype> from = marks();
    verifyCut(from, isA, isB);

    QVERIFY(m_sources->write({ E2e::staticA(), E2e::staticB() }));
    QTRY_VERIFY_WITH_TIMEOUT(isA(0, m_fixtures->frames(0, m_fixtures->frameCount(0) - 1)
                                            .value(0)
                                            .pixels),
                             5000);
}

// The web panel in a real browser on the controller's host: its Blackout darkens every fixture,
// and a blackout lifted over OSC shows on the page within a second.
void tst_ShowOutput::webPanelDarkensTheFixtures()
{
    if (const QString reason = HeadlessBrowser::unavailableReason(); !reason.isEmpty())
        QSKIP(qPrintable(reason));
    HeadlessBrowser browser;
    QVERIFY2(browser.start(*m_network, u"ctl"_s, QUrl(u"http://127.0.0.1:%1/"_s.arg(kHttpPort)),
                           QSize(1024, 768)),
             qPrintable(browser.errorString()));
    DevTools page;
    QVERIFY2(page.attach(browser.endpoint()), qPrintable(page.errorString()));
    QTRY_COMPARE_WITH_TIMEOUT(page.evaluate(u"document.body.dataset.connected"_s),
                              QJsonValue(u"true"_s), 15000);
    const auto pressed = [&page] {
        return page.evaluate(u"document.getElementById('blackout').ariaPressed"_s);
    };
    // From the picture, also when run alone, after the start's blackout.
    osc("/vendrel/output/blackout", { OscArgument::flag(false) });
    QTRY_COMPARE_WITH_TIMEOUT(pressed(), QJsonValue(u"false"_s), 1000);

    QVERIFY2(page.click(u"#blackout"_s), qPrintable(page.errorString()));
    const auto newestAreZeros = [this] {
        for (int i = 0; i < kFixtures; ++i) {
            const QList<Frame> newest = m_fixtures->frames(i, m_fixtures->frameCount(i) - 1);
            if (newest.isEmpty() || !isZeros(newest.first().pixels))
                return false;
        }
        return true;
    };
    QTRY_VERIFY_WITH_TIMEOUT(newestAreZeros(), 5000);
    const QList<qsizetype> dark = marks();
    QVERIFY(waitForFrames(dark, 20));
    for (int i = 0; i < kFixtures; ++i) {
        for (const Frame &frame : m_fixtures->frames(i, dark.at(i)))
            QVERIFY(isZeros(frame.pixels));
    }
    QTRY_COMPARE_WITH_TIMEOUT(pressed(), QJsonValue(u"true"_s), 1000);

    osc("/vendrel/output/blackout", { OscArgument::flag(false) });
    const QList<qsizetype> lifted = marks();
    QTRY_COMPARE_WITH_TIMEOUT(pressed(), QJsonValue(u"false"_s), 1000);
    verifyCut(
            lifted, [](int, const QByteArray &pixels) { return isZeros(pixels); },
            [](int i, const QByteArray &pixels) {
                return pixels == patternOf(PixelChecker::Pattern::A, i);
            });
}

// With both sources stalled nothing carries frames; a test pattern still reaches every fixture,
// on the output's own clock at 30 fps, and ends with the pattern.
void tst_ShowOutput::testPatternWithoutVideo()
{
    E2e::SourcesFile::Source primary = E2e::staticA();
    E2e::SourcesFile::Source secondary = E2e::staticB();
    primary.state = secondary.state = u"stalled"_s;
    QVERIFY(m_sources->write({ primary, secondary }));
    // Frames stop: nothing more for half a second.
    QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                const QList<qsizetype> before = marks();
                QTest::qWait(500);
                return marks() == before;
            }(),
            10000);

    osc("/vendrel/output/test", { OscArgument::string("green"_ba) });
    const QList<qsizetype> from = marks();
    QVERIFY(waitForFrames(from, 60));
    for (int i = 0; i < kFixtures; ++i) {
        const QList<Frame> frames = m_fixtures->frames(i, from.at(i));
        QList<double> intervals;
        for (qsizetype k = 0; k < frames.size(); ++k) {
            QVERIFY(frames.at(k).pixels == solid(0, 255, 0));
            if (k > 0)
                intervals.append(
                        std::chrono::duration<double, std::milli>(frames.at(k).at
                                                                  - frames.at(k - 1).at)
                                .count());
        }
        std::sort(intervals.begin(), intervals.end());
        const double median = intervals.at(intervals.size() / 2);
        QVERIFY2(median > 28.0 && median < 39.0,
                 qPrintable(u"fixture %1: median interval %2 ms"_s.arg(i).arg(median)));
    }

    osc("/vendrel/output/test", { OscArgument::string("off"_ba) });
    QTest::qWait(300);
    const QList<qsizetype> ended = marks();
    QTest::qWait(300);
    QCOMPARE(marks(), ended);
    QVERIFY(m_sources->write({ E2e::staticA(), E2e::staticB() }));
    QVERIFY(waitForFrames(marks(), 10, kStartTimeoutMs));
}

QTEST_MAIN(tst_ShowOutput)
#include "tst_showoutput.moc"
