#include <QTest>

#include <cmath>
#include <limits>

#include "app/showcontrol/fixtureid.h"
#include "showcontrolclients.h"
#include "showcontrolprobe.h"
#include "showcontrolstack.h"

using namespace Qt::StringLiterals;
using A = OscArgument;

Q_DECLARE_METATYPE(QList<OscArgument>)

// For QCOMPARE's messages.
char *toString(const OscArgument &argument)
{
    // QTest::toString() returns a copy on the heap, which QTest deletes once the failure is
    // printed.
    return QTest::toString(u"%1(%2 %3 %4)"_s.arg(QChar::fromLatin1(argument.tag))
                                   .arg(argument.integer)
                                   .arg(argument.real)
                                   .arg(QString::fromUtf8(argument.bytes)));
}

char *toString(const OscMessage &message)
{
    // Only the address is printed, so messages that differ in their arguments alone look the same
    // in a failure.
    return QTest::toString(QString::fromUtf8(message.address));
}

namespace {

constexpr quint64 kFixture = 0x0011223344556677ULL;
// The fixture that init() adds and then removes, so the server knows it but sees it as offline.
constexpr quint64 kGone = 0x00000000000000aaULL;
// Ends in a slash, so that a row only has to append the name of the control.
const QByteArray kFixturePath = "/vendrel/fixture/0011223344556677/"_ba;

// The reply to one message as "ok" or "error: <reason>".
QString outcome(const OscMessage &reply)
{
    // A reply carries the address it answers, the status and, after an error, the reason. value()
    // gives an empty argument where one is missing, so a short reply fails a comparison instead of
    // reading past the list.
    if (reply.address != "/vendrel/reply")
        return u"not a reply: "_s + QString::fromUtf8(reply.address);
    const QByteArray status = reply.arguments.value(1).bytes;
    if (status == "ok")
        return u"ok"_s;
    return QString::fromUtf8(status) + u": "_s + QString::fromUtf8(reply.arguments.value(2).bytes);
}

} // namespace

class tst_OscServer : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void message_data();
    void message();
    void stateQueryAnswersWithTheState();
    void bundleIsAnsweredAsOneAndMerged();
    void malformedDatagramsChangeNothing_data();
    void malformedDatagramsChangeNothing();
    void refusedHostGetsErrorsAndChangesNothing();
    void floodIsHandledOverSeveralTurns();

private:
    std::unique_ptr<ShowControlStack> m_stack;
    std::unique_ptr<LibraryStandIn> m_library;
    std::unique_ptr<CommandProbe> m_probe;
};

// The library comes after the stack, and the probe last, once the fixtures are in place.
void tst_OscServer::init()
{
    m_stack = std::make_unique<ShowControlStack>();
    QVERIFY(m_stack->listening);
    m_library = std::make_unique<LibraryStandIn>();
    m_library->addFixture(kFixture, u"Wall"_s, u"10.0.0.100"_s);
    m_library->addFixture(kGone, u"Gone"_s, u"10.0.0.101"_s);
    // Removing it leaves it in the state as offline, which the state query test relies on when it
    // expects two fixtures.
    m_library->removeFixture(kGone);
    m_probe = std::make_unique<CommandProbe>();
}

// Everything goes in the reverse order of init(), and each test starts with a stack that has seen
// no datagrams, so its counters begin anew.
void tst_OscServer::cleanup()
{
    m_probe.reset();
    m_library.reset();
    m_stack.reset();
}

// Each row is one message with the reply and the commands it must cause. An empty command text
// means that nothing may reach the library, which holds for every row that expects an error.
void tst_OscServer::message_data()
{
    QTest::addColumn<QByteArray>("address");
    QTest::addColumn<QList<OscArgument>>("arguments");
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("commands");

    const QString ok = u"ok"_s;
    // Written as outcome() joins them: the status, a colon and the reason.
    const QString wrongType = u"error: wrong argument type"_s;
    const QString outOfRange = u"error: value out of range"_s;
    const QString unknownAddress = u"error: unknown address"_s;
    const QString unknownFixture = u"error: unknown fixture"_s;
    const float nan = std::numeric_limits<float>::quiet_NaN();

    // The number after the slash is the fade; without a second argument it is 0 s.
    QTest::newRow("blackout T") << "/vendrel/output/blackout"_ba << QList { A::flag(true) } << ok
                                << u"output blackout=1/0s"_s;
    QTest::newRow("blackout F with fade")
            << "/vendrel/output/blackout"_ba << QList { A::flag(false), A::float32(2.5f) } << ok
            << u"output blackout=0/2.5s"_s;
    // Desks that cannot send T or F send a number instead: 1 switches on, and 0.0 in the next row
    // switches off.
    QTest::newRow("blackout by number") << "/vendrel/output/blackout"_ba << QList { A::int32(1) }
                                        << ok << u"output blackout=1/0s"_s;
    QTest::newRow("blackout off by 0.0") << "/vendrel/output/blackout"_ba
                                         << QList { A::float32(0.0f) } << ok
                                         << u"output blackout=0/0s"_s;
    // Text is accepted for the flag and for the number alike: "on" and "1.5" do the same as T and
    // 1.5.
    QTest::newRow("blackout by text, fade by text")
            << "/vendrel/output/blackout"_ba << QList { A::string(u"on"_s), A::string(u"1.5"_s) }
            << ok << u"output blackout=1/1.5s"_s;
    QTest::newRow("blackout without argument")
            << "/vendrel/output/blackout"_ba << QList<OscArgument>() << wrongType << QString();
    // A word that cannot be read as a flag counts as a wrong type. An unknown pattern name further
    // down is out of range instead, because text is the right type there.
    QTest::newRow("blackout by a word that is no flag")
            << "/vendrel/output/blackout"_ba << QList { A::string(u"maybe"_s) } << wrongType
            << QString();
    QTest::newRow("blackout by blob") << "/vendrel/output/blackout"_ba
                                      << QList { OscArgument { 'b', 0, 0.0, "x"_ba } }
                                      << wrongType << QString();
    // The type is right and only the value is refused, and the blackout is not carried out without
    // its fade.
    QTest::newRow("blackout fade too long")
            << "/vendrel/output/blackout"_ba << QList { A::flag(true), A::int32(601) }
            << outOfRange << QString();
    QTest::newRow("blackout fade negative")
            << "/vendrel/output/blackout"_ba << QList { A::flag(true), A::float32(-1.0f) }
            << outOfRange << QString();
    // Surplus arguments are refused rather than ignored, even if those before them are valid.
    QTest::newRow("blackout with three arguments")
            << "/vendrel/output/blackout"_ba
            << QList { A::flag(true), A::int32(1), A::int32(1) } << wrongType << QString();
    QTest::newRow("intensity") << "/vendrel/output/intensity"_ba << QList { A::float32(0.5f) }
                               << ok << u"output intensity=0.5/0s"_s;
    QTest::newRow("intensity with fade")
            << "/vendrel/output/intensity"_ba << QList { A::int32(1), A::int32(3) } << ok
            << u"output intensity=1/3s"_s;
    // Blanks around a number in text do not matter.
    QTest::newRow("intensity by text") << "/vendrel/output/intensity"_ba
                                       << QList { A::string(u" 0.25 "_s) } << ok
                                       << u"output intensity=0.25/0s"_s;
    QTest::newRow("intensity above 1") << "/vendrel/output/intensity"_ba
                                       << QList { A::float32(1.5f) } << outOfRange << QString();
    QTest::newRow("intensity below 0") << "/vendrel/output/intensity"_ba
                                       << QList { A::int32(-1) } << outOfRange << QString();
    // NaN compares false with both limits, so a test that only looks for values below 0 or above 1
    // would let it through.
    QTest::newRow("intensity NaN") << "/vendrel/output/intensity"_ba << QList { A::float32(nan) }
                                   << outOfRange << QString();
    QTest::newRow("intensity by a text that is no number")
            << "/vendrel/output/intensity"_ba << QList { A::string(u"half"_s) } << wrongType
            << QString();
    QTest::newRow("freeze") << "/vendrel/output/freeze"_ba << QList { A::flag(true) } << ok
                            << u"output freeze=1"_s;
    QTest::newRow("freeze off by 0") << "/vendrel/output/freeze"_ba << QList { A::int32(0) }
                                     << ok << u"output freeze=0"_s;
    QTest::newRow("freeze without argument")
            << "/vendrel/output/freeze"_ba << QList<OscArgument>() << wrongType << QString();
    QTest::newRow("test pattern") << "/vendrel/output/test"_ba << QList { A::string(u"grid"_s) }
                                  << ok << u"output test=grid"_s;
    QTest::newRow("test pattern off") << "/vendrel/output/test"_ba
                                      << QList { A::string(u"off"_s) } << ok
                                      << u"output test=off"_s;
    QTest::newRow("unknown test pattern") << "/vendrel/output/test"_ba
                                          << QList { A::string(u"plaid"_s) } << outOfRange
                                          << QString();
    // Patterns are chosen by name only; a number is not taken as an index.
    QTest::newRow("test pattern by number") << "/vendrel/output/test"_ba << QList { A::int32(3) }
                                            << wrongType << QString();
    QTest::newRow("unknown output control") << "/vendrel/output/gamma"_ba
                                            << QList { A::float32(1.0f) } << unknownAddress
                                            << QString();
    QTest::newRow("fixture test") << kFixturePath + "test" << QList { A::string(u"red"_s) }
                                  << ok << u"fixture 0x0011223344556677 test=red"_s;
    // The id may be written with or without 0x. The command names the same fixture in either case.
    QTest::newRow("fixture mute, id with 0x")
            << "/vendrel/fixture/0x0011223344556677/mute"_ba << QList { A::flag(true) } << ok
            << u"fixture 0x0011223344556677 muted=1"_s;
    // The prefix is accepted in capitals too, and a plain 0 unmutes.
    QTest::newRow("fixture unmute, id in capitals")
            << "/vendrel/fixture/0X0011223344556677/mute"_ba << QList { A::int32(0) } << ok
            << u"fixture 0x0011223344556677 muted=0"_s;
    // Without an argument the fixture identifies itself for 5 seconds.
    QTest::newRow("fixture identify, default seconds")
            << kFixturePath + "identify" << QList<OscArgument>() << ok
            << u"fixture 0x0011223344556677 identify=5"_s;
    QTest::newRow("fixture identify for 2 s")
            << kFixturePath + "identify" << QList { A::float32(2.0f) } << ok
            << u"fixture 0x0011223344556677 identify=2"_s;
    // Zero seconds is a request to stop, passed to the library as -1. A negative number from the
    // sender is refused by the next row, so it cannot be used for the same purpose.
    QTest::newRow("fixture identify 0 stops it")
            << kFixturePath + "identify" << QList { A::int32(0) } << ok
            << u"fixture 0x0011223344556677 identify=-1"_s;
    QTest::newRow("fixture identify negative")
            << kFixturePath + "identify" << QList { A::float32(-2.0f) } << outOfRange
            << QString();
    QTest::newRow("fixture test unknown pattern")
            << kFixturePath + "test" << QList { A::string(u"plaid"_s) } << outOfRange
            << QString();
    QTest::newRow("fixture mute without argument")
            << kFixturePath + "mute" << QList<OscArgument>() << wrongType << QString();
    // The id is well formed but belongs to no fixture in the state, hence a different error from
    // the malformed ids below.
    QTest::newRow("fixture never seen")
            << "/vendrel/fixture/00000000000000bb/mute"_ba << QList { A::flag(true) }
            << unknownFixture << QString();
    // A fixture that was seen but is now offline gets the same answer as one never seen, and no
    // command is sent for it.
    QTest::newRow("fixture gone offline")
            << "/vendrel/fixture/00000000000000aa/identify"_ba << QList<OscArgument>()
            << unknownFixture << QString();
    // An id that is not 16 hexadecimal digits makes the address itself unknown; the fixtures are
    // not consulted.
    QTest::newRow("fixture id too short") << "/vendrel/fixture/1234/mute"_ba
                                          << QList { A::flag(true) } << unknownAddress
                                          << QString();
    QTest::newRow("fixture id not hexadecimal")
            << "/vendrel/fixture/00112233445566zz/mute"_ba << QList { A::flag(true) }
            << unknownAddress << QString();
    QTest::newRow("fixture control unknown") << kFixturePath + "blink"
                                             << QList { A::flag(true) } << unknownAddress
                                             << QString();
    // What follows the control name is not cut off: "mute/now" is not taken as "mute".
    QTest::newRow("fixture address with more parts")
            << kFixturePath + "mute/now" << QList { A::flag(true) } << unknownAddress
            << QString();
    // Switching takes no argument, and the next row shows that one is refused.
    QTest::newRow("source switch") << "/vendrel/source/switch"_ba << QList<OscArgument>() << ok
                                   << u"failover"_s;
    QTest::newRow("source switch with argument")
            << "/vendrel/source/switch"_ba << QList { A::int32(1) } << wrongType << QString();
    // Naming a source is turned into a failover only if the other one is on air.
    QTest::newRow("secondary while the primary is on air")
            << "/vendrel/source/secondary"_ba << QList<OscArgument>() << ok << u"failover"_s;
    // The primary is on air already, so the request succeeds without a command. Sending a failover
    // here would switch away from the source that was asked for.
    QTest::newRow("primary while the primary is on air")
            << "/vendrel/source/primary"_ba << QList<OscArgument>() << ok << QString();
    QTest::newRow("unknown address") << "/vendrel/nothing"_ba << QList<OscArgument>()
                                     << unknownAddress << QString();
    // OSC allows patterns in addresses, but here the asterisk is an ordinary character, so one
    // message cannot reach several controls.
    QTest::newRow("pattern characters are not matched")
            << "/vendrel/output/*"_ba << QList { A::flag(true) } << unknownAddress << QString();
    QTest::newRow("another program's address")
            << "/other/blackout"_ba << QList { A::flag(true) } << unknownAddress << QString();
}

void tst_OscServer::message()
{
    QFETCH(QByteArray, address);
    QFETCH(QList<OscArgument>, arguments);
    QFETCH(QString, reply);
    QFETCH(QString, commands);

    OscDesk desk;
    desk.send(OscMessage { address, arguments }, m_stack->osc.port());
    const QList<OscMessage> replies = desk.receive(1);
    // Must come before constFirst(), which may not be called on an empty list; a failed comparison
    // leaves the function.
    QCOMPARE(replies.size(), 1);
    // The address sent comes back as the first argument, for errors too, so a desk can tell which
    // request is answered.
    QCOMPARE(replies.constFirst().arguments.value(0).bytes, address);
    QCOMPARE(outcome(replies.constFirst()), reply);
    // Read without waiting: the command for a single message has to be out by the time the reply
    // is here.
    QCOMPARE(m_probe->text(), commands);
}

void tst_OscServer::stateQueryAnswersWithTheState()
{
    // Published as a report from the library, so the answer must come from the tracked state and
    // not from commands sent earlier.
    MessagePayload<MessageCatalog::Event::Output> output;
    output.blackout = true;
    output.intensity = 0.75;
    output.test = u"ramp"_s;
    output.fixtures = { FixtureOverride { qint64(kFixture), u"red"_s, true, 0 } };
    m_library->publishOutput(output);

    OscDesk desk;
    desk.send(OscMessage { "/vendrel/state", {} }, m_stack->osc.port());
    const QList<OscMessage> messages = desk.receiveAll(m_stack->osc.port());
    QVERIFY(!messages.isEmpty());
    // The reply is the last message, after the state itself, so its arrival tells a desk that the
    // state is complete.
    QCOMPARE(outcome(messages.constLast()), u"ok"_s);
    QCOMPARE(messages.constLast().arguments.value(0).bytes, "/vendrel/state"_ba);
    // Fixtures all share one address, and a hash would keep only the last of them, so they are
    // collected in a list of their own.
    QHash<QByteArray, QList<OscArgument>> byAddress;
    QList<QList<OscArgument>> fixtures;
    for (const OscMessage &message : messages) {
        if (message.address == "/vendrel/state/fixture")
            fixtures.append(message.arguments);
        else
            byAddress.insert(message.address, message.arguments);
    }
    QCOMPARE(byAddress.value("/vendrel/state/output/blackout"_ba), QList { A::int32(1) });
    // 0.75 is exact as a float, so narrowing the published double does not disturb the comparison.
    QCOMPARE(byAddress.value("/vendrel/state/output/intensity"_ba), QList { A::float32(0.75f) });
    QCOMPARE(byAddress.value("/vendrel/state/output/test"_ba), QList { A::string(u"ramp"_s) });
    QCOMPARE(byAddress.value("/vendrel/state/source/onair"_ba),
             QList { A::string(u"primary"_s) });
    QVERIFY(byAddress.contains("/vendrel/state/role"_ba));
    // Both fixtures, the offline one too, in the order of their ids.
    QCOMPARE(fixtures.size(), 2);
    // The id 0x0011223344556677 is the larger one, so this fixture comes second, after the one
    // that went offline.
    QCOMPARE(fixtures.at(1).value(0).bytes, "0x0011223344556677"_ba);
    // Argument 3 tells whether the fixture is online: 1 here and 0 for the removed one. Arguments
    // 4 and 5 carry the test pattern and the mute published above.
    QCOMPARE(fixtures.at(1).value(3), A::int32(1));
    QCOMPARE(fixtures.at(1).value(4), A::string(u"red"_s));
    QCOMPARE(fixtures.at(1).value(5), A::int32(1));
    QCOMPARE(fixtures.at(0).value(3), A::int32(0));
    // Asking for the state must not cause a command.
    QCOMPARE(m_probe->text(), QString());
}

void tst_OscServer::bundleIsAnsweredAsOneAndMerged()
{
    const auto intensity = [](float value) {
        return OscCodec::encode({ "/vendrel/output/intensity", { A::float32(value) } });
    };
    OscDesk desk;
    // Four messages: a valid level, one out of range, another valid level in an inner bundle, and
    // a freeze. This covers merging, errors and nesting in one datagram.
    desk.send(OscCodec::encodeBundle({ intensity(0.1f),
                                        OscCodec::encode({ "/vendrel/output/intensity",
                                                           { A::float32(7.0f) } }),
                                        OscCodec::encodeBundle({ intensity(0.2f) }),
                                        OscCodec::encode({ "/vendrel/output/freeze",
                                                           { A::flag(true) } }) }),
              m_stack->osc.port());
    const QList<OscMessage> replies = desk.receive(4);
    QStringList outcomes;
    for (const OscMessage &reply : replies)
        outcomes.append(outcome(reply));
    // Every message gets its own reply, in the order of the bundle, with the nested one in its
    // place. The first level is answered with ok although a later one replaces it.
    QCOMPARE(outcomes, (QStringList { u"ok"_s, u"error: value out of range"_s, u"ok"_s, u"ok"_s }));
    // One command for the bundle: the last value of each control, the bad message left out.
    QCOMPARE(m_probe->text(), u"output intensity=0.2/0s freeze=1"_s);
}

void tst_OscServer::malformedDatagramsChangeNothing_data()
{
    QTest::addColumn<QByteArray>("datagram");

    const QByteArray valid = OscCodec::encode({ "/vendrel/output/blackout", { A::flag(true) } });
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("random bytes") << "\x8f\x01\xfe\x7f garbage \x00\x00"_ba;
    // An integer message is needed for the next row. Cutting four bytes from the blackout message
    // would remove just its type tags and leave a bare address, which is well formed.
    const QByteArray number = OscCodec::encode({ "/vendrel/output/intensity", { A::int32(1) } });
    // The last four bytes are the integer, so the tag announces a value that is no longer there,
    // while the size remains a multiple of four.
    QTest::newRow("cut short") << number.first(number.size() - 4);
    QTest::newRow("one byte more") << valid + 'x';
    // The inner message is 32 bytes, of which 28 remain behind a size that still says 32.
    QTest::newRow("valid message inside a truncated bundle")
            << OscCodec::encodeBundle({ valid }).chopped(4);
    // The text alone is as long as the limit, so address and tags take the datagram over it. The
    // packet is otherwise well formed, so its size is the reason to drop it.
    QTest::newRow("too large") << OscCodec::encode(
            { "/vendrel/output/blackout",
              { A::flag(true), A::string(QByteArray(OscServer::kMaximumDatagramSize, 'x')) } });
}

void tst_OscServer::malformedDatagramsChangeNothing()
{
    QFETCH(QByteArray, datagram);
    OscDesk desk;
    desk.send(datagram, m_stack->osc.port());
    // Nothing is answered, not even with an error, since there is no address to which a reply
    // could refer.
    QCOMPARE(desk.receiveAll(m_stack->osc.port()), QList<OscMessage>());
    QCOMPARE(m_probe->text(), QString());
    // Each bad datagram is counted once; the stack is new for every row, so the count starts from
    // 0.
    QCOMPARE(m_stack->osc.counters().dropped, 1u);
}

void tst_OscServer::refusedHostGetsErrorsAndChangesNothing()
{
    // Set after the server has begun to listen, so the change has to take effect without a
    // restart.
    m_stack->policy.setList(*AccessList::parse({ u"192.0.2.0/24"_s }));
    // The test also fails if this line is not logged.
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(u"^refused OSC request from 127.0.0.1 "_s));
    OscDesk desk;
    desk.send(OscCodec::encodeBundle(
                      { OscCodec::encode({ "/vendrel/output/blackout", { A::flag(true) } }),
                        OscCodec::encode({ "/vendrel/state", {} }) }),
              m_stack->osc.port());
    // One error for each message in the bundle, so a refused desk learns why nothing happens. The
    // state query is refused like the blackout, although it changes nothing.
    const QList<OscMessage> replies = desk.receive(2);
    QCOMPARE(replies.size(), 2);
    QCOMPARE(outcome(replies.at(0)), u"error: not allowed"_s);
    QCOMPARE(outcome(replies.at(1)), u"error: not allowed"_s);
    QCOMPARE(replies.at(1).arguments.value(0).bytes, "/vendrel/state"_ba);
    QCOMPARE(m_probe->text(), QString());
}

void tst_OscServer::floodIsHandledOverSeveralTurns()
{
    // More at once than one turn takes: every message is answered, the turns are bounded, and
    // the library gets far fewer commands than there were messages, the last value winning
    // (once the last held command has gone out).
    constexpr int kMessages = 300;
    OscDesk desk;
    // The levels rise from 1/300 to exactly 300/300 = 1.0, so the last value can be recognised at
    // the end.
    for (int i = 1; i <= kMessages; ++i)
        desk.send(OscMessage { "/vendrel/output/intensity", { A::float32(float(i) / kMessages) } },
                  m_stack->osc.port());
    const QList<OscMessage> replies = desk.receive(kMessages, 20000);
    QCOMPARE(replies.size(), kMessages);
    // If a turn takes no more than kDatagramsPerTurn, 300 datagrams need at least this many turns;
    // fewer would mean that one turn held up the event loop for longer.
    QVERIFY(m_stack->osc.counters().turns >= kMessages / OscServer::kDatagramsPerTurn);
    // At most one output command for each turn, however many levels the turn read.
    QVERIFY2(m_probe->output.size() <= int(m_stack->osc.counters().turns),
             qPrintable(QString::number(m_probe->output.size())));
    // The last reply may arrive before the last command, hence the wait.
    QTRY_COMPARE(m_probe->output.constLast().payload.intensity, 1.0);
}

QTEST_GUILESS_MAIN(tst_OscServer)
#include "tst_oscserver.moc"
