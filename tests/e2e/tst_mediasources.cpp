#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "e2eprocess.h"
#include "video/mediatestsupport.h"

using namespace Qt::StringLiterals;
using E2e::JsonProcess;

namespace {

constexpr int kStartTimeoutMs = 30000;
// The stall time (about 1.1 s), the next simulator second and room for a loaded machine.
constexpr int kFailoverTimeoutMs = 15000;
constexpr QSize kSize(640, 360);
constexpr int kFps = 30;
constexpr int kStreamPort = 5004;

QString fileUrl(const QTemporaryDir &dir, const QString &name)
{
    return QUrl::fromLocalFile(dir.filePath(name)).toString();
}

} // namespace

/// Media sources through the whole library: tezhost plays files and a network stream, the
/// simulator checks what its fixtures receive. Each test runs its own controller and fixtures.
class tst_MediaSources : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void fileSourceIsExact();
    void lossyFileWithinTolerance();
    void filesLoopWhateverContainer_data();
    void filesLoopWhateverContainer();
    void runtimeSourceStallFallsBackToFile();
    void streamStopFallsBackAndStays();

private:
    /// The network, the simulator (with this pixel check), optionally the stream sender, then
    /// the controller, until it streams to the four fixtures.
    void start(const QStringList &hostOptions, const QString &check,
               const QStringList &simulatorOptions = {}, bool withSender = false);
    /// The simulator's last second once it is past the given number of records.
    QJsonObject secondAfter(qsizetype count, int timeoutMs = 5000);
    [[nodiscard]] std::unique_ptr<JsonProcess> startSender();
    /// The simulator's last second, for failure messages.
    [[nodiscard]] QString lastSecond() const;

    std::unique_ptr<TestSupport::TestNetwork> m_network;
    std::unique_ptr<E2e::SourcesFile> m_sources;
    QTemporaryDir m_media;
    std::unique_ptr<JsonProcess> m_simulator;
    std::unique_ptr<JsonProcess> m_host;
    std::unique_ptr<JsonProcess> m_sender;
};

void tst_MediaSources::initTestCase()
{
    TEZ_REQUIRE_TEST_NETWORK();
    if (MediaTest::ffmpeg().isEmpty())
        QSKIP("the FFmpeg command-line tool is needed to make the test media");
    QVERIFY(m_media.isValid());
    const QImage a = MediaTest::pattern('a', kSize.width(), kSize.height());
    const QImage b = MediaTest::pattern('b', kSize.width(), kSize.height());
    QCOMPARE(MediaTest::encode(m_media.filePath(u"a.mkv"_s), a, kFps, kFps, MediaTest::ffv1()),
             QString());
    QCOMPARE(MediaTest::encode(m_media.filePath(u"b.mkv"_s), b, kFps, kFps, MediaTest::ffv1()),
             QString());
    QCOMPARE(MediaTest::encode(m_media.filePath(u"a.mp4"_s), a, kFps, kFps, MediaTest::h264()),
             QString());
    QCOMPARE(MediaTest::encode(m_media.filePath(u"a.ts"_s), a, kFps, 2 * kFps,
                               MediaTest::h264()
                                       + QStringList { u"-g"_s, u"15"_s, u"-x264-params"_s,
                                                       u"repeat-headers=1"_s, u"-f"_s,
                                                       u"mpegts"_s }),
             QString());

    m_sources = std::make_unique<E2e::SourcesFile>();
    QVERIFY(m_sources->isValid());
    QVERIFY(m_sources->write({ E2e::staticA(kSize.width(), kSize.height()),
                               E2e::staticB(kSize.width(), kSize.height()) }));
}

void tst_MediaSources::cleanup()
{
    if (m_simulator && m_simulator->isValid()) {
        m_simulator->command("quit");
        m_simulator->process().waitForFinished(10000);
    }
    m_simulator.reset();
    m_sender.reset();
    if (m_host && m_host->isValid()) {
        const QString stopError = E2e::stopHost(*m_host);
        QVERIFY2(stopError.isEmpty(), qPrintable(stopError));
    }
    m_host.reset();
    m_network.reset();
    QVERIFY(m_sources->write({ E2e::staticA(kSize.width(), kSize.height()),
                               E2e::staticB(kSize.width(), kSize.height()) }));
}

void tst_MediaSources::start(const QStringList &hostOptions, const QString &check,
                             const QStringList &simulatorOptions, bool withSender)
{
    m_network = std::make_unique<TestSupport::TestNetwork>();
    QVERIFY2(m_network->build({ { u"ctl"_s, u"eth0"_s, u"198.18.0.1/24"_s, u"02:00:00:00:00:10"_s },
                                { u"fix"_s, u"eth0"_s, u"198.18.0.2/24"_s, {} } }),
             qPrintable(m_network->errorString()));
    // Four fixtures inside the frame, in absolute positioning.
    m_simulator = E2e::startSimulator(*m_network, u"fix"_s,
                                      QStringList { u"--address"_s, u"198.18.0.100"_s,
                                                    u"--grid"_s, u"2x2"_s, u"--frame"_s,
                                                    u"%1x%2"_s.arg(kSize.width()).arg(kSize.height()),
                                                    u"--check"_s, check }
                                              + simulatorOptions);
    QVERIFY(m_simulator->isValid());
    if (withSender) {
        m_sender = startSender();
        QVERIFY(m_sender->isValid());
    }
    m_host = E2e::startHost(*m_network, u"ctl"_s, hostOptions);
    QVERIFY(m_host->isValid());
    QTRY_VERIFY2_WITH_TIMEOUT(!m_host->records(u"stream"_s).isEmpty(), m_host->errorTail(),
                              kStartTimeoutMs);
    QTRY_VERIFY2_WITH_TIMEOUT(!m_host->records(u"fixtures"_s).isEmpty()
                                      && m_host->records(u"fixtures"_s).constLast().value(u"count").toInt() == 4,
                              m_host->errorTail(), kStartTimeoutMs);
}

QJsonObject tst_MediaSources::secondAfter(qsizetype count, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (m_simulator->records(u"second"_s).size() <= count && timer.elapsed() < timeoutMs)
        QTest::qWait(20);
    const QList<QJsonObject> seconds = m_simulator->records(u"second"_s);
    return seconds.size() > count ? seconds.constLast() : QJsonObject();
}

QString tst_MediaSources::lastSecond() const
{
    const QList<QJsonObject> seconds = m_simulator->records(u"second"_s);
    if (seconds.isEmpty())
        return u"no simulator second\n"_s;
    return QString::fromUtf8(QJsonDocument(seconds.constLast()).toJson(QJsonDocument::Compact))
            + u'\n';
}

std::unique_ptr<JsonProcess> tst_MediaSources::startSender()
{
    // MPEG-TS over UDP from the fixtures' host to the controller, at the file's own rate. The
    // file repeats its parameter sets at every key frame, twice a second, so a receiver can
    // join at any time.
    return std::make_unique<JsonProcess>(m_network->start(
            u"fix"_s, MediaTest::ffmpeg(),
            { u"-hide_banner"_s, u"-loglevel"_s, u"error"_s, u"-re"_s, u"-stream_loop"_s,
              u"-1"_s, u"-i"_s, m_media.filePath(u"a.ts"_s), u"-c"_s, u"copy"_s, u"-f"_s,
              u"mpegts"_s, u"udp://198.18.0.1:%1?pkt_size=1316"_s.arg(kStreamPort) }));
}

void tst_MediaSources::fileSourceIsExact()
{
    start({ u"--primary"_s, fileUrl(m_media, u"a.mkv"_s) }, u"a"_s);
    if (QTest::currentTestFailed())
        return;
    // Three full seconds of frames, the file's loop points included: every one exactly a.
    const qsizetype first = m_simulator->records(u"second"_s).size() + 1;
    for (qsizetype s = first; s < first + 3; ++s) {
        const QJsonObject second = secondAfter(s);
        QVERIFY2(!second.isEmpty(), "the simulator stopped reporting");
        QVERIFY2(second.value(u"frames"_s).toInt() > 0,
                 qPrintable(QJsonDocument(second).toJson(QJsonDocument::Compact)));
        QCOMPARE(second.value(u"frames_a"_s).toInt(), second.value(u"frames"_s).toInt());
    }
    QCOMPARE(m_simulator->records(u"second"_s).constLast().value(u"mismatches_total").toInt(), 0);
}

void tst_MediaSources::lossyFileWithinTolerance()
{
    // H.264 at quality 18, 4:2:0: every fixture's pixels within a mean of 2 and at most 48 of
    // pattern a per channel (the edges of the pattern's 256-pixel blocks ring a little).
    QTemporaryDir snapshots;
    QVERIFY(snapshots.isValid());
    start({ u"--primary"_s, fileUrl(m_media, u"a.mp4"_s) }, u"off"_s,
          { u"--snapshot-dir"_s, snapshots.path() });
    if (QTest::currentTestFailed())
        return;
    const qsizetype seconds = m_simulator->records(u"second"_s).size();
    QVERIFY(!secondAfter(seconds + 1).isEmpty());
    m_simulator->command("snapshot");
    QTRY_COMPARE_WITH_TIMEOUT(QDir(snapshots.path()).entryList({ u"*.png"_s }).size(), 4, 5000);
    QTest::qWait(200); // the files are complete once listed and the command acknowledged

    // Each window is centred in its cell of the 2 x 2 grid; the place where pattern a fits it
    // best (unique, as blue and green count the pixels) is searched around the centre.
    const QImage expected = MediaTest::pattern('a', kSize.width(), kSize.height());
    const QStringList files = QDir(snapshots.path()).entryList({ u"*.png"_s }, QDir::Files,
                                                               QDir::Name);
    for (int i = 0; i < files.size(); ++i) {
        const QImage window(snapshots.filePath(files.at(i)));
        QVERIFY(!window.isNull());
        const int left = (i % 2) * kSize.width() / 2 + (kSize.width() / 2 - window.width()) / 2;
        const int top = (i / 2) * kSize.height() / 2 + (kSize.height() / 2 - window.height()) / 2;
        MediaTest::Difference best { 256, 256 };
        for (int dy = -8; dy <= 8; ++dy) {
            for (int dx = -8; dx <= 8; ++dx) {
                const MediaTest::Difference difference = MediaTest::difference(
                        window, expected.copy(left + dx, top + dy, window.width(), window.height()));
                if (difference.mean < best.mean)
                    best = difference;
            }
        }
        QVERIFY2(best.mean <= 2.0 && best.maximum <= 48,
                 qPrintable(u"%1: mean %2, maximum %3"_s.arg(files.at(i))
                                    .arg(best.mean)
                                    .arg(best.maximum)));
    }
}

void tst_MediaSources::filesLoopWhateverContainer_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("MPEG-TS, H.264, 2 s") << u"a.ts"_s;
    QTest::newRow("MP4, H.264, 1 s") << u"a.mp4"_s;
}

// Played several times over, each file keeps the fixtures going through every loop point: a
// gap of the stall time (1.1 s) would leave one of the two simulator seconds it touches at most
// 13.5 of the file's 30 frames, while a loaded machine may drop a few at a reopen.
void tst_MediaSources::filesLoopWhateverContainer()
{
    QFETCH(QString, name);
    start({ u"--primary"_s, fileUrl(m_media, name) }, u"off"_s);
    if (QTest::currentTestFailed())
        return;
    const qsizetype first = m_simulator->records(u"second"_s).size() + 1;
    for (qsizetype s = first; s < first + 5; ++s) {
        const QJsonObject second = secondAfter(s);
        QVERIFY2(!second.isEmpty(), "the simulator stopped reporting");
        QVERIFY2(second.value(u"fps_min"_s).toDouble() >= 15.0,
                 qPrintable(QJsonDocument(second).toJson(QJsonDocument::Compact)));
    }
}

void tst_MediaSources::runtimeSourceStallFallsBackToFile()
{
    const E2e::SourcesFile::Source runtimeA = E2e::staticA(kSize.width(), kSize.height());
    start({ u"--primary"_s, runtimeA.name, u"--secondary"_s, fileUrl(m_media, u"b.mkv"_s) },
          u"any"_s);
    if (QTest::currentTestFailed())
        return;
    const auto feedsA = [this] {
        const QList<QJsonObject> seconds = m_simulator->records(u"second"_s);
        return !seconds.isEmpty() && seconds.constLast().value(u"frames_a"_s).toInt() > 0;
    };
    QTRY_VERIFY2_WITH_TIMEOUT(feedsA(), qPrintable(lastSecond() + m_host->errorTail()),
                              kStartTimeoutMs);

    E2e::SourcesFile::Source stalled = runtimeA;
    stalled.state = u"stalled"_s;
    QVERIFY(m_sources->write({ stalled, E2e::staticB(kSize.width(), kSize.height()) }));
    // A full second of nothing but the file's exact pattern b.
    const auto onlyB = [this] {
        const QJsonObject last = m_simulator->records(u"second"_s).constLast();
        return last.value(u"frames"_s).toInt() > 0
                && last.value(u"frames_b"_s).toInt() == last.value(u"frames"_s).toInt();
    };
    QTRY_VERIFY_WITH_TIMEOUT(onlyB(), kFailoverTimeoutMs);
    QCOMPARE(m_simulator->records(u"second"_s).constLast().value(u"mismatches_total").toInt(), 0);
}

void tst_MediaSources::streamStopFallsBackAndStays()
{
    const E2e::SourcesFile::Source runtimeB = E2e::staticB(kSize.width(), kSize.height());
    start({ u"--primary"_s, u"udp://198.18.0.1:%1"_s.arg(kStreamPort), u"--secondary"_s,
            runtimeB.name },
          u"any"_s, {}, true);
    if (QTest::currentTestFailed())
        return;

    // The stream's lossy frames match neither pattern: frames, none of them b.
    const auto streamFeeds = [this] {
        const QJsonObject last = m_simulator->records(u"second"_s).constLast();
        return last.value(u"frames"_s).toInt() > 0 && last.value(u"frames_b"_s).toInt() == 0;
    };
    QTRY_VERIFY2_WITH_TIMEOUT(streamFeeds(),
                              qPrintable(lastSecond() + m_sender->errorTail() + m_host->errorTail()),
                              kStartTimeoutMs);

    m_sender->process().kill();
    m_sender->process().waitForFinished();
    const auto onlyB = [this] {
        const QJsonObject last = m_simulator->records(u"second"_s).constLast();
        return last.value(u"frames"_s).toInt() > 0
                && last.value(u"frames_b"_s).toInt() == last.value(u"frames"_s).toInt();
    };
    QTRY_VERIFY_WITH_TIMEOUT(onlyB(), kFailoverTimeoutMs);

    // The stream comes back: the secondary stays until someone switches back.
    m_sender = startSender();
    const qsizetype after = m_simulator->records(u"second"_s).size();
    for (qsizetype s = after + 1; s < after + 4; ++s) {
        const QJsonObject second = secondAfter(s);
        QVERIFY(!second.isEmpty());
        QCOMPARE(second.value(u"frames_b"_s).toInt(), second.value(u"frames"_s).toInt());
    }
}

QTEST_GUILESS_MAIN(tst_MediaSources)
#include "tst_mediasources.moc"
