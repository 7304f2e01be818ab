/*
 * Drives ShowControl over real loopback sockets and checks three things: the ports it reports, the
 * answers a client gets, and the commands a CommandProbe collects. QTest calls init() before each
 * test and each data row, so every run starts from cleared settings with the listen address at
 * 127.0.0.1. The tests then change settings while a ShowControl is alive, or store them before it
 * is made when its behaviour at start is the subject. A probe has to exist before the ShowControl
 * whose first commands it should catch.
 */
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>

#include <memory>

#include "../app/isolatedsettings.h"
#include "app/settings.h"
#include "app/showcontrol/showcontrol.h"
#include "showcontrolclients.h"
#include "showcontrolprobe.h"

using namespace Qt::StringLiterals;

namespace {

// A port that was free a moment ago.
quint16 freeUdpPort()
{
    // Binding to port 0 makes the system pick a number. The socket closes on return, which frees
    // the port for the code under test, but nothing reserves it in between.
    QUdpSocket socket;
    socket.bind(QHostAddress::LocalHost, 0);
    return socket.localPort();
}

// UDP and TCP ports are counted separately, so a free UDP port says nothing about TCP.
quint16 freeTcpPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

// Turns replies into one comparable text: "error" and "unknown address" in arguments 1 and 2 give
// "error unknown address". A missing argument 2 reads as empty and trimmed() drops the space left
// over, so success is plain "ok". Any count but one becomes the text itself, so a failed
// comparison shows it.
QString outcome(const QList<OscMessage> &replies)
{
    if (replies.size() != 1)
        return u"%1 replies"_s.arg(replies.size());
    const OscMessage &reply = replies.constFirst();
    return QString::fromUtf8(reply.arguments.value(1).bytes + ' ' + reply.arguments.value(2).bytes)
            .trimmed();
}

} // namespace

class tst_ShowControl : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void offByDefault();
    void listenersFollowTheSettings();
    void portInUseIsShown();
    void unreadableSettings_data();
    void unreadableSettings();
    void unreadableHostsLetNobodyIn();
    void startBlackedOutUntilTheLibraryConfirms();
    void startBlackoutGivesUp();

private:
    QTemporaryDir m_home;
    std::unique_ptr<Settings> m_settings;
};

void tst_ShowControl::initTestCase()
{
    QVERIFY(m_home.isValid());
    // Has to happen before init() makes the first Settings.
    isolateSettings(m_home.path());
}

void tst_ShowControl::init()
{
    // Cleared before the new Settings is made, so nothing stored by the previous test carries
    // over.
    clearSettings();
    m_settings = std::make_unique<Settings>();
    // Only loopback: a test never listens on the machine's own addresses.
    m_settings->setRemoteControlAddress(u"127.0.0.1"_s);
}

void tst_ShowControl::cleanup()
{
    // The ShowControl objects are locals of the tests and hold a pointer to these settings; they
    // are gone by the time this runs.
    m_settings.reset();
}

void tst_ShowControl::offByDefault()
{
    Settings defaults;
    // init() has already stored a listen address, so the store is emptied again for the getters to
    // show their defaults.
    clearSettings();
    QCOMPARE(defaults.getOscPort(), 0);
    QCOMPARE(defaults.getHttpPort(), 0);
    QCOMPARE(defaults.getRemoteControlAddress(), QString());
    QCOMPARE(defaults.getRemoteControlHosts(), QStringList());
    QCOMPARE(defaults.getStartBlackedOut(), false);
    CommandProbe probe;
    ShowControl control(&defaults);
    QCOMPARE(control.oscPort(), 0);
    QCOMPARE(control.httpPort(), 0);
    QCOMPARE(control.problem(), QString());
    QCOMPARE(probe.text(), QString());
}

void tst_ShowControl::listenersFollowTheSettings()
{
    CommandProbe probe;
    ShowControl control(m_settings.get());
    const quint16 osc = freeUdpPort();
    m_settings->setOscPort(osc);
    // Read with no event loop in between: the listener must be open by the time the setter
    // returns.
    QCOMPARE(control.oscPort(), osc);
    OscDesk desk;
    desk.send(OscMessage { "/vendrel/output/freeze", { OscArgument::flag(true) } }, osc);
    QCOMPARE(outcome(desk.receive(1)), u"ok"_s);
    QCOMPARE(probe.text(), u"output freeze=1"_s);

    const quint16 http = freeTcpPort();
    m_settings->setHttpPort(http);
    QCOMPARE(control.httpPort(), http);
    QCOMPARE(httpRequest(http, "GET", "/api/v1/state").status, 200);

    // Moved: the old port is given back, the new one answers.
    const quint16 moved = freeUdpPort();
    m_settings->setOscPort(moved);
    QCOMPARE(control.oscPort(), moved);
    QUdpSocket old;
    // An exclusive bind fails while anyone else holds the port, so its success proves that the old
    // listener let go.
    QVERIFY(old.bind(QHostAddress::LocalHost, osc, QAbstractSocket::DontShareAddress));
    old.close();
    // An unknown address is still answered, which shows that the new port is served without
    // sending a command.
    desk.send(OscMessage { "/vendrel/state/nothing", {} }, moved);
    QCOMPARE(outcome(desk.receive(1)), u"error unknown address"_s);

    m_settings->setOscPort(0);
    m_settings->setHttpPort(0);
    QCOMPARE(control.oscPort(), 0);
    QCOMPARE(control.httpPort(), 0);
    QTcpServer again;
    // Listening on the same number again proves that port 0 closed the HTTP listener.
    QVERIFY(again.listen(QHostAddress::LocalHost, http));
}

void tst_ShowControl::portInUseIsShown()
{
    QUdpSocket holder;
    QVERIFY(holder.bind(QHostAddress::LocalHost, 0, QAbstractSocket::DontShareAddress));
    QTcpServer tcpHolder;
    QVERIFY(tcpHolder.listen(QHostAddress::LocalHost, 0));
    ShowControl control(m_settings.get());
    QSignalSpy shown(m_settings.get(), &Settings::remoteControlProblemChanged);

    // Announced before the setter, because the warning is logged while the setter runs. QTest also
    // fails the test if an announced message never comes.
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(u"^cannot listen for OSC on 127.0.0.1 port \\d+ : "_s));
    m_settings->setOscPort(holder.localPort());
    // Changing the HTTP port tries the OSC port again as well, so its warning is expected a second
    // time.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"^cannot listen for OSC on"_s));
    QTest::ignoreMessage(
            QtWarningMsg,
            QRegularExpression(u"^cannot listen for HTTP on 127.0.0.1 port \\d+ : "_s));
    m_settings->setHttpPort(tcpHolder.serverPort());
    QCOMPARE(control.oscPort(), 0);
    QCOMPARE(control.httpPort(), 0);
    const QString problem = m_settings->remoteControlProblem();
    // Both failures have to appear in the one text, each with its own port number.
    QVERIFY2(problem.contains(u"OSC port %1: "_s.arg(holder.localPort())), qPrintable(problem));
    QVERIFY2(problem.contains(u"HTTP port %1: "_s.arg(tcpHolder.serverPort())),
             qPrintable(problem));
    QVERIFY(!shown.isEmpty());

    // Freed and asked for again: it listens and the notice goes.
    const quint16 port = holder.localPort();
    holder.close();
    tcpHolder.close();
    m_settings->setHttpPort(0);
    m_settings->setOscPort(port);
    QCOMPARE(control.oscPort(), port);
    // With HTTP off and the OSC port free there is nothing left to report, so the text must be
    // empty again.
    QCOMPARE(m_settings->remoteControlProblem(), QString());
}

void tst_ShowControl::unreadableSettings_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QVariant>("value");
    // Cut down to 16 bits, 70000 would become 4464 and -1 would become 65535, ports nobody asked
    // for. The expected result is no listener at all.
    QTest::newRow("port above 65535") << u"oscPort"_s << QVariant(70000);
    QTest::newRow("negative port") << u"httpPort"_s << QVariant(-1);
    QTest::newRow("port as a word") << u"oscPort"_s << QVariant(u"eight thousand"_s);
    QTest::newRow("flag as a word") << u"startBlackedOut"_s << QVariant(u"perhaps"_s);
}

void tst_ShowControl::unreadableSettings()
{
    QFETCH(QString, key);
    QFETCH(QVariant, value);
    // Stored under its bare key, so the odd value gets past the typed setters. The warning is
    // announced only afterwards and so has to come from ShowControl reading the value.
    m_settings->setValue(key, value);
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(u"^setting \"%1\" has the unusable value"_s.arg(key)));
    CommandProbe probe;
    ShowControl control(m_settings.get());
    QCOMPARE(control.oscPort(), 0);
    QCOMPARE(control.httpPort(), 0);
    // For the "perhaps" row this is the point: an unreadable flag counts as off and sends no
    // blackout.
    QCOMPARE(probe.text(), QString());
}

void tst_ShowControl::unreadableHostsLetNobodyIn()
{
    ShowControl control(m_settings.get());
    m_settings->setOscPort(freeUdpPort());
    QTest::ignoreMessage(
            QtWarningMsg,
            QRegularExpression(u"^remoteControlHosts: unreadable entry \"desk\\.local\""_s));
    m_settings->setRemoteControlHosts({ u"127.0.0.1"_s, u"desk.local"_s });
    QVERIFY2(control.problem().contains(u"desk.local"_s), qPrintable(control.problem()));

    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(u"^refused OSC request from 127.0.0.1"_s));
    OscDesk desk;
    desk.send(OscMessage { "/vendrel/state", {} }, control.oscPort());
    QCOMPARE(outcome(desk.receive(1)), u"error not allowed"_s);

    m_settings->setRemoteControlHosts({ u"127.0.0.0/8, ::1"_s });
    QCOMPARE(control.problem(), QString());
    desk.send(OscMessage { "/vendrel/nowhere", {} }, control.oscPort());
    QCOMPARE(outcome(desk.receive(1)), u"error unknown address"_s);
}

void tst_ShowControl::startBlackedOutUntilTheLibraryConfirms()
{
    m_settings->setStartBlackedOut(true);
    CommandProbe probe;
    LibraryStandIn library;
    ShowControl control(m_settings.get());
    // Sent at once, though the library may not be listening yet...
    QCOMPARE(probe.text(), u"output blackout=1/0s"_s);
    // ...so again when the library is heard from with the output still lit...
    library.publishOutput({});
    QCOMPARE(probe.lines.size(), 2);
    // ...until it reports the blackout; then never again, so that lifting it by hand holds.
    MessagePayload<MessageCatalog::Event::Output> dark;
    dark.blackout = true;
    library.publishOutput(dark);
    library.publishOutput({});
    library.publishPrimaryOnAir(true);
    QCOMPARE(probe.lines.size(), 2);
}

void tst_ShowControl::startBlackoutGivesUp()
{
    m_settings->setStartBlackedOut(true);
    CommandProbe probe;
    LibraryStandIn library;
    ShowControl control(m_settings.get());
    // None of these four reports confirms the blackout. One command goes out at the start and only
    // two repeats follow, so a library that never confirms is not sent commands forever.
    library.publishPrimaryOnAir(true);
    library.publishOutput({});
    library.publishOutput({});
    library.publishPrimaryOnAir(true);
    QCOMPARE(probe.lines,
             QStringList(3, u"output blackout=1/0s"_s));
}

QTEST_GUILESS_MAIN(tst_ShowControl)
#include "tst_showcontrol.moc"
