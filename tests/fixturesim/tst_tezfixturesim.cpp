/*
 * Runs the simulator executable as a child process and judges it from outside: by exit code, error
 * text, UDP answers, output lines and the snapshot image it leaves. A helper class owns the
 * process and cuts its standard output into lines, which the tests then search by record type or
 * compare as text. Output reaches that class only while the test waits or processes events, so the
 * tests wait for a record before relying on it. The longest test plays the controller with a UDP
 * socket and compares answers with packets it builds itself.
 */
#include <QDir>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkDatagram>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>

#include "pixelchecker.h"
#include "simoptions.h"
#include "simpackets.h"

using namespace Qt::StringLiterals;

namespace {

// Loopback addresses of their own, so that nothing else on the host is in the way; all of
// 127.0.0.0/8 is local on Linux without any set-up.
const QHostAddress kFixture0(u"127.84.69.1"_s);
// loopbackRun() names only the first address with a count of 2 and finds its second fixture here,
// so this must stay the address right after kFixture0.
const QHostAddress kFixture1(u"127.84.69.2"_s);
const QHostAddress kController(QHostAddress::LocalHost);

// The simulator as a child process; its standard output collected line by line. Killed on
// destruction if still running.
class Simulator
{
public:
    explicit Simulator(const QStringList &arguments)
    {
        // The process is also the context object, so the connection ends with it and the captured
        // pointer is not used after that.
        QObject::connect(&m_process, &QProcess::readyReadStandardOutput, &m_process, [this] {
            m_pending += m_process.readAllStandardOutput();
            qsizetype newline;
            // One read can hold several lines or end inside one, so only complete lines are taken.
            // With "ab\ncd" pending, "ab" is stored and "cd" waits for the next read. Decoding
            // whole lines also keeps a multi-byte character from being split.
            while ((newline = m_pending.indexOf('\n')) >= 0) {
                m_lines.append(QString::fromUtf8(m_pending.first(newline)));
                // The newline goes too; left in place it would be found again at index 0 and the
                // loop would not end.
                m_pending.remove(0, newline + 1);
            }
        });
        m_process.start(QStringLiteral(TEZFIXTURESIM_PATH), arguments);
    }
    ~Simulator()
    {
        // Done in the destructor's body because waiting can still deliver output to the lambda,
        // which needs m_pending and m_lines alive.
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }

    QProcess &process() { return m_process; }
    const QStringList &lines() const { return m_lines; }

    // Parses all lines afresh on each call, so it can be polled while output arrives. A line that
    // is not a JSON object gives an empty object, whose missing type does not match.
    QList<QJsonObject> records(const QString &type) const
    {
        QList<QJsonObject> result;
        for (const QString &line : m_lines) {
            const QJsonObject object = QJsonDocument::fromJson(line.toUtf8()).object();
            if (object.value(u"type") == type)
                result.append(object);
        }
        return result;
    }

    // Sum of one per-fixture field over all per-second records so far.
    qint64 perSecondTotal(int index, const QString &field) const
    {
        qint64 sum = 0;
        // A record that lacks the index or the field adds 0, since Qt returns an undefined value
        // there instead of failing.
        for (const QJsonObject &record : records(u"second"_s))
            sum += record.value(u"per_fixture")
                       .toArray()
                       .at(index)
                       .toObject()
                       .value(field)
                       .toInteger();
        return sum;
    }

private:
    QProcess m_process;
    QByteArray m_pending;
    QStringList m_lines;
};

// Binding to port 0 makes the system choose an unused port. The probe closes on return, which
// leaves the port for the simulator to bind; 0 means that the bind failed.
quint16 freePort(const QHostAddress &address)
{
    QUdpSocket probe;
    return probe.bind(address, 0) ? probe.localPort() : 0;
}

} // namespace

class tst_TezFixtureSim : public QObject
{
    Q_OBJECT

private slots:
    void usage_data();
    void usage();
    void bindFailure();
    void loopbackRun();
    void textSummaries();
};

// Refused arguments must end with exit code 2, while a failure to bind ends with 1 in
// bindFailure(). The message is a fragment to be found in standard error; the help row has none
// because help is looked for on standard output.
void tst_TezFixtureSim::usage_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");
    QTest::newRow("help") << QStringList {u"--help"_s} << 0 << QString();
    QTest::newRow("unknown option")
        << QStringList {u"--colour"_s} << 2 << u"tezfixturesim: Unknown option 'colour'."_s;
    QTest::newRow("bad size") << QStringList {u"--address"_s, u"127.84.69.1"_s, u"--no-presence"_s,
        u"--size"_s, u"54by36"_s}
                              << 2 << u"tezfixturesim: --size must be"_s;
    QTest::newRow("unknown interface")
        << QStringList {u"--address"_s, u"127.84.69.1"_s, u"--interface"_s, u"nosuchif0"_s} << 2
        << u"no network interface \"nosuchif0\""_s;
    // One address makes one fixture, so index 0 exists and the 1 in "0,1" is out of range.
    QTest::newRow("mute out of range") << QStringList {u"--address"_s, u"127.84.69.1"_s,
        u"--no-presence"_s, u"--mute-presence"_s, u"0,1"_s}
                                       << 2 << u"--mute-presence must list fixture indices"_s;
}

void tst_TezFixtureSim::usage()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    Simulator simulator(arguments);
    QVERIFY(simulator.process().waitForFinished(20000));
    // Checked first because an exit code means nothing after a crash.
    QCOMPARE(simulator.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(simulator.process().exitCode(), exitCode);
    const QString standardError = QString::fromUtf8(simulator.process().readAllStandardError());
    if (exitCode == 0)
        QVERIFY(simulator.lines().join(u'\n').contains(u"--mute-status"));
    else
        QVERIFY2(standardError.contains(message), qPrintable(standardError));
}

void tst_TezFixtureSim::bindFailure()
{
    // A documentation address is never on this host.
    Simulator simulator({u"--address"_s, u"192.0.2.1"_s, u"--no-presence"_s});
    QVERIFY(simulator.process().waitForFinished(20000));
    QCOMPARE(simulator.process().exitCode(), 1);
    QVERIFY(
        simulator.process().readAllStandardError().contains("fixture 0: cannot bind 192.0.2.1"));
}

// Takes two fixtures through one run: a status request, a correct frame, a wrong frame, a
// truncated datagram, a command on standard input and a termination. The final counters must match
// exactly what was sent, so a datagram added here changes the numbers expected further down.
void tst_TezFixtureSim::loopbackRun()
{
    QUdpSocket controller;
    // Bound before the simulator starts, because the port the system picks is passed on as the
    // status port.
    QVERIFY(controller.bind(kController, 0));
    const quint16 dataPort = freePort(kFixture0);
    QVERIFY(dataPort != 0);
    QTemporaryDir snapshots;
    QVERIFY(snapshots.isValid());

    // The same list starts the child and is parsed in this process to build the expected fixture,
    // so both work from equal settings.
    const QStringList arguments {u"--address"_s, kFixture0.toString(), u"--count"_s, u"2"_s,
        u"--size"_s, u"8x4"_s, u"--no-presence"_s, u"--check"_s, u"a"_s, u"--use-app-settings"_s,
        u"--json"_s, u"--data-port"_s, QString::number(dataPort), u"--status-port"_s,
        QString::number(controller.localPort()), u"--snapshot-dir"_s, snapshots.path()};
    Simulator simulator(arguments);
    // A datagram sent to a port that is not bound yet is lost, so nothing is sent before the start
    // is reported.
    QTRY_COMPARE_WITH_TIMEOUT(simulator.records(u"start"_s).size(), 1, 20000);

    const auto request = [&](const QHostAddress &fixture, quint16 sequence) {
        SimPackets::DataPacket packet;
        packet.statusRequest = true;
        packet.x = 100;
        packet.y = 200;
        packet.rotationCode = SimPackets::rotationCode(90.0f);
        packet.sequence = sequence;
        controller.writeDatagram(SimPackets::dataPacket(packet), fixture, dataPort);
    };
    // Returns an empty array after 10 seconds without an answer and a marker text for a foreign
    // sender; neither equals a status packet, so the comparison fails in both cases. Waiting only
    // reacts to new arrivals, hence the look at pending datagrams first.
    const auto nextStatus = [&]() -> QByteArray {
        if (!controller.hasPendingDatagrams() && !controller.waitForReadyRead(10000))
            return {};
        const QNetworkDatagram datagram = controller.receiveDatagram();
        return datagram.senderAddress() == kFixture0 ? datagram.data() : "wrong sender"_ba;
    };

    // The answer carries the placement of the request (the fixture uses the app's settings)
    // and a sequence that counts the status packets.
    SimFixture expected
        = SimOptions::parse(QStringList {u"tezfixturesim"_s} + arguments).config->fixtures.first();
    expected.x = 100;
    expected.y = 200;
    expected.rotationCode = SimPackets::rotationCode(90.0f);
    request(kFixture0, 0);
    // Compares the whole packet, not just the placement. The 1 counts the answers sent and is not
    // the request's sequence, which is 0.
    QCOMPARE(nextStatus(), SimPackets::statusPacket(expected, 1));

    // Two frames from two senders, the second with one wrong pixel, and a truncated datagram.
    SimPackets::DataPacket frame;
    frame.x = 100;
    frame.y = 200;
    frame.sequence = 1;
    frame.frameWidth = 1920;
    frame.frameHeight = 1080;
    // The pattern is rendered for an 8 by 4 window with its top left pixel at (104, 204), 4 to the
    // right of and 4 below the placement (100, 200) in the packet.
    const QByteArray good = PixelChecker::render(
        PixelChecker::Pattern::A, QSize(1920, 1080), QPoint(104, 204), QSize(8, 4));
    QByteArray bad = good;
    // Overwrites the three bytes of the first pixel. This one pixel explains wrong_pixels=1 below
    // and the colour (1, 2, 3) in the snapshot's corner.
    bad.replace(0, 3, "\x01\x02\x03");
    frame.pixels = good;
    frame.senderId = 0x1111;
    controller.writeDatagram(SimPackets::dataPacket(frame), kFixture0, dataPort);
    frame.pixels = bad;
    frame.senderId = 0x2222; // another controller takes over
    const QByteArray badPacket = SimPackets::dataPacket(frame);
    controller.writeDatagram(badPacket, kFixture0, dataPort);
    // One byte short, so it must count as malformed and not as a third frame.
    controller.writeDatagram(badPacket.chopped(1), kFixture0, dataPort);
    // One socket per fixture handles its datagrams in order: this answer follows the frames.
    request(kFixture0, 1);
    QCOMPARE(nextStatus(), SimPackets::statusPacket(expected, 2));

    // Fixture 1 stops answering at run time.
    simulator.process().write("mute-status 1\n");
    // The request must not overtake the command, or the fixture could still answer it.
    QTRY_COMPARE_WITH_TIMEOUT(simulator.records(u"command"_s).size(), 1, 10000);
    QCOMPARE(simulator.records(u"command"_s).first().value(u"ok"), true);
    request(kFixture1, 0);
    // Only once the fixture has counted the request does a missing answer show that it was
    // withheld and not merely late.
    QTRY_COMPARE_WITH_TIMEOUT(simulator.perSecondTotal(1, u"status_requests"_s), 1, 10000);
    QVERIFY(!controller.hasPendingDatagrams());

    // Asks the process to end, which it must do in an orderly way: exit code 0 and one final
    // record.
    simulator.process().terminate();
    QVERIFY(simulator.process().waitForFinished(20000));
    QCOMPARE(simulator.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(simulator.process().exitCode(), 0);
    const QList<QJsonObject> finals = simulator.records(u"final"_s);
    QCOMPARE(finals.size(), 1);
    const QJsonArray perFixture = finals.first().value(u"per_fixture").toArray();
    QCOMPARE(perFixture.size(), 2);
    const QJsonObject first = perFixture.at(0).toObject();
    QCOMPARE(first.value(u"id"), u"0x5a5300007f544501"_s);
    // Two complete frames arrived. The correct one counts for pattern A, the other as one mismatch
    // with one wrong pixel.
    QCOMPARE(first.value(u"frames").toInteger(), 2);
    QCOMPARE(first.value(u"frames_a").toInteger(), 1);
    QCOMPARE(first.value(u"mismatches").toInteger(), 1);
    QCOMPARE(first.value(u"wrong_pixels").toInteger(), 1);
    QCOMPARE(first.value(u"malformed").toInteger(), 1);
    QCOMPARE(first.value(u"status_requests").toInteger(), 2);
    QCOMPARE(first.value(u"status_sent").toInteger(), 2);
    // The frames and the last request all carried sequence 1.
    QCOMPARE(first.value(u"sequence").toInteger(), 1);
    const QJsonObject second = perFixture.at(1).toObject();
    // Muting stops the answers, not the counting of requests.
    QCOMPARE(second.value(u"status_requests").toInteger(), 1);
    QCOMPARE(second.value(u"status_sent").toInteger(), 0);
    QCOMPARE(first.value(u"sender"), u"0x0000000000002222"_s);
    QCOMPARE(finals.first().value(u"mismatches").toInteger(), 1);

    // Each change of the pixel data's sender is reported when it happens.
    const QList<QJsonObject> senders = simulator.records(u"sender"_s);
    // One record for each of the two frame senders; the status requests, which set no pixels, add
    // none.
    QCOMPARE(senders.size(), 2);
    QCOMPARE(senders[0].value(u"previous"), u"0x0000000000000000"_s);
    QCOMPARE(senders[0].value(u"sender"), u"0x0000000000001111"_s);
    // With no sender before, the previous id is zero and the gap is -1. The second gap may be 0,
    // as the frames are sent back to back.
    QCOMPARE(senders[0].value(u"gap_ms").toInteger(), -1);
    QCOMPARE(senders[1].value(u"previous"), u"0x0000000000001111"_s);
    QCOMPARE(senders[1].value(u"sender"), u"0x0000000000002222"_s);
    QVERIFY(senders[1].value(u"gap_ms").toInteger() >= 0);

    // The snapshot shows the last frame; the fixture without pixels has none.
    const QDir dir(snapshots.path());
    QCOMPARE(dir.entryList(QDir::Files), QStringList {u"fixture-000-0x5a5300007f544501.png"_s});
    const QImage image(dir.filePath(u"fixture-000-0x5a5300007f544501.png"_s));
    QCOMPARE(image.size(), QSize(8, 4));
    QCOMPARE(image.pixel(0, 0), qRgb(1, 2, 3));
    // The opposite corner, pixel (7, 3), lies at (111, 207) in the pattern. Checking both corners
    // also catches rows or columns stored in the wrong order.
    const auto expectedPixel = PixelChecker::expectedPixel(
        PixelChecker::Pattern::A, QSize(1920, 1080), 104 + 7, 204 + 3);
    QCOMPARE(image.pixel(7, 3), qRgb(expectedPixel[0], expectedPixel[1], expectedPixel[2]));
}

// Without --json the output is plain text. A run of 1.3 seconds passes the one-second mark once,
// which gives four lines: start, one second, final and one fixture.
void tst_TezFixtureSim::textSummaries()
{
    Simulator simulator({u"--address"_s, kFixture0.toString(), u"--no-presence"_s, u"--data-port"_s,
        QString::number(freePort(kFixture0)), u"--duration"_s, u"1.3"_s});
    QVERIFY(simulator.process().waitForFinished(20000));
    QCOMPARE(simulator.process().exitCode(), 0);
    const QStringList lines = simulator.lines();
    QCOMPARE(lines.size(), 4);
    QVERIFY2(lines[0].startsWith(u"start fixtures=1 interface=- presence=off data_port="),
        qPrintable(lines[0]));
    // Any tenth from 1.0 to 1.9 is accepted, as timing varies. Anchored at both ends, the pattern
    // also fails when a field is added, renamed or moved.
    static const QRegularExpression second(
        u"^second t=1\\.\\d fixtures=1 fps=0\\.0 fps_min=0\\.0 packets=0 frames=0 bytes=0 "
        "mismatches=0 wrong_pixels=0 frames_a=0 frames_b=0 status_requests=0 status_sent=0 "
        "presence_sent=0 malformed=0 send_errors=0 mismatches_total=0$"_s);
    QVERIFY2(second.match(lines[1]).hasMatch(), qPrintable(lines[1]));
    QVERIFY2(QRegularExpression(u"^final t=1\\.\\d fixtures=1 fps=0\\.0 packets=0 "_s)
                 .match(lines[2])
                 .hasMatch(),
        qPrintable(lines[2]));
    QVERIFY2(
        lines[3].startsWith(u"fixture index=0 id=0x5a5300007f544501 address=127.84.69.1 packets=0"),
        qPrintable(lines[3]));
}

QTEST_GUILESS_MAIN(tst_TezFixtureSim)
#include "tst_tezfixturesim.moc"
