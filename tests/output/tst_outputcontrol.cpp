#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <cmath>
#include <limits>

#include <libtez/messaging/messagedefinitions.h>
#include <libtez/messaging/publisher.h>
#include <libtez/messaging/subscriber.h>
#include <libtez/output/outputcontrol.h>

using namespace Qt::StringLiterals;
using namespace MessageCatalog;
using namespace std::chrono_literals;
using Clock = OutputState::Clock;

namespace {

class Commands : public Publisher<Command>
{
public:
    template<Command C>
    void send(Message<C> message)
    {
        publish(message);
    }
};

// The output events, in order; the bus delivers them at once in this thread.
class OutputEvents : public QObject, public Subscriber<Event>
{
public:
    OutputEvents() { subscribe<Event::Output>(this, &OutputEvents::onOutput); }
    QList<MessagePayload<Event::Output>> received;
    const MessagePayload<Event::Output> &last() const { return received.constLast(); }

private:
    void onOutput(const Message<Event::Output> &message) { received.append(message.payload); }
};

// A clock that moves only when told.
struct FakeClock
{
    Clock::time_point now = Clock::time_point(1000h);
    OutputControl::TimeSource source()
    {
        return [this] { return now; };
    }
};

Message<Command::Output> blackoutCommand(bool on, double fadeSeconds)
{
    Message<Command::Output> message;
    message.payload.setBlackout = true;
    message.payload.blackout = on;
    message.payload.blackoutFadeSeconds = fadeSeconds;
    return message;
}

// Fires the progress timer at once, as if its time had come; false if it was not running.
[[nodiscard]] bool fireProgress(OutputControl &control)
{
    auto *timer = control.findChild<QTimer *>(u"progressTimer"_s);
    if (!timer || !timer->isActive())
        return false;
    timer->start(0);
    return QTest::qWaitFor([timer] { return !timer->isActive() || timer->interval() != 0; });
}

} // namespace


class tst_OutputControl : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void commandsSetTheSnapshot();
    void fadePublishesStartProgressEnd();
    void fixtureOverrides();
    void invalidOutputCommandsChangeNothing_data();
    void invalidOutputCommandsChangeNothing();
    void invalidFixtureCommandsChangeNothing_data();
    void invalidFixtureCommandsChangeNothing();
    void stateRequestAndOwnClock();
    void adoptTakesTheMastersOutputWhole();

private:
    FakeClock m_clock;
    Commands m_commands;
};

void tst_OutputControl::init()
{
    QTest::failOnWarning(QRegularExpression(u".*"_s));
    m_clock = FakeClock();
}

// Every command swaps in a new snapshot at once, and what it left out stays as it was.
void tst_OutputControl::commandsSetTheSnapshot()
{
    OutputControl control(nullptr, m_clock.source());
    OutputEvents events;
    const std::shared_ptr<const OutputState> initial = control.state();
    QVERIFY(control.frame().isNeutral());

    Message<Command::Output> command;
    command.payload.setIntensity = true;
    command.payload.intensity = 0.25;
    command.payload.setTest = true;
    command.payload.test = u"grid"_s;
    m_commands.send(command);
    std::shared_ptr<const OutputState> state = control.state();
    QVERIFY(state != initial);
    QCOMPARE(state->intensityLevel.valueAt(m_clock.now), 0.25);
    QCOMPARE(state->test, TestPattern::Kind::Grid);
    QCOMPARE(events.received.size(), 1);
    QCOMPARE(events.last().intensity, 0.25);
    QCOMPARE(events.last().intensityLevel, 0.25);
    QCOMPARE(events.last().test, u"grid"_s);
    QVERIFY(!events.last().blackout);

    Message<Command::Output> freeze;
    freeze.payload.setFreeze = true;
    freeze.payload.freeze = true;
    m_commands.send(freeze);
    state = control.state();
    QVERIFY(state->freeze);
    QCOMPARE(state->test, TestPattern::Kind::Grid);
    QCOMPARE(state->intensity, 0.25);
    QCOMPARE(events.received.size(), 2);

    // The same again changes nothing and says nothing.
    m_commands.send(freeze);
    QCOMPARE(control.state(), state);
    QCOMPARE(events.received.size(), 2);
    // Only commands to apply count.
    freeze.header.action = Action::Start;
    freeze.payload.freeze = false;
    m_commands.send(freeze);
    QCOMPARE(control.state(), state);
}

// A fade is published when it starts, four times a second while it runs and when it ends; the
// level in between is where the clock is.
void tst_OutputControl::fadePublishesStartProgressEnd()
{
    OutputControl control(nullptr, m_clock.source());
    OutputEvents events;
    auto *timer = control.findChild<QTimer *>(u"progressTimer"_s);
    QVERIFY(timer);

    m_commands.send(blackoutCommand(true, 2.0));
    QCOMPARE(events.received.size(), 1);
    QVERIFY(events.last().blackout);
    QCOMPARE(events.last().blackoutFadeSeconds, 2.0);
    QCOMPARE(events.last().blackoutLevel, 0.0);
    QVERIFY(timer->isActive());
    QCOMPARE(timer->interval(), OutputControl::kProgressIntervalMs);

    m_clock.now += 1s;
    QVERIFY(fireProgress(control));
    QCOMPARE(events.received.size(), 2);
    QCOMPARE(events.last().blackoutLevel, 0.5);
    QCOMPARE(control.frame().blackoutLevel(), 0.5);
    QVERIFY(timer->isActive());

    // Near the end the next publication is the end itself.
    m_clock.now += 900ms;
    QVERIFY(fireProgress(control));
    QVERIFY(timer->isActive());
    QCOMPARE(timer->interval(), 100);
    m_clock.now += 100ms;
    QVERIFY(fireProgress(control));
    QCOMPARE(events.last().blackoutLevel, 1.0);
    QVERIFY(!timer->isActive());
    const qsizetype afterEnd = events.received.size();

    // Back from halfway through: from the level it has reached, over the new fade's time.
    m_commands.send(blackoutCommand(false, 4.0));
    m_clock.now += 1s;
    QCOMPARE(control.frame().blackoutLevel(), 0.75);
    m_commands.send(blackoutCommand(true, 0.0));
    QCOMPARE(control.frame().blackoutLevel(), 1.0);
    QCOMPARE(events.received.size(), afterEnd + 2);
    QVERIFY(!timer->isActive());
}

// Overrides of single fixtures: listed in the event by id with what is left of identify; an
// identify that runs out is published and leaves the list, a fixture with nothing left goes.
void tst_OutputControl::fixtureOverrides()
{
    OutputControl control(nullptr, m_clock.source());
    OutputEvents events;
    const auto command = [](qint64 id) {
        Message<Command::FixtureOutput> message;
        message.payload.fixtureId = id;
        return message;
    };

    auto mute = command(0x30);
    mute.payload.setMuted = true;
    mute.payload.muted = true;
    m_commands.send(mute);
    auto identify = command(0x10);
    identify.payload.identifySeconds = 1.5;
    m_commands.send(identify);
    auto test = command(0x20);
    test.payload.setTest = true;
    test.payload.test = u"id"_s;
    m_commands.send(test);
    QCOMPARE(events.received.size(), 3);
    const QList<FixtureOverride> expected {
        { 0x10, u"off"_s, false, 1500 },
        { 0x20, u"id"_s, false, 0 },
        { 0x30, u"off"_s, true, 0 },
    };
    QCOMPARE(events.last().fixtures, expected);

    m_clock.now += 1500ms;
    QVERIFY(fireProgress(control));
    QCOMPARE(events.last().fixtures, expected.mid(1));
    QVERIFY(!control.state()->find(0x10));

    // Identify stopped before its end, and a fixture set back: gone from the list.
    m_commands.send(identify);
    auto stop = command(0x10);
    stop.payload.identifySeconds = -1;
    m_commands.send(stop);
    test.payload.test = u"off"_s;
    m_commands.send(test);
    QCOMPARE(events.last().fixtures, expected.mid(2));
    QCOMPARE(control.state()->fixtures.size(), 1u);
}

void tst_OutputControl::invalidOutputCommandsChangeNothing_data()
{
    QTest::addColumn<Message<Command::Output>>("command");
    QTest::addColumn<QString>("warning");
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const auto make = [](auto change) {
        // A valid part, which must not be applied either.
        Message<Command::Output> message;
        message.payload.setFreeze = true;
        message.payload.freeze = true;
        change(message.payload);
        return message;
    };
    QTest::newRow("intensity above 1") << make([](auto &p) {
        p.setIntensity = true;
        p.intensity = 1.5;
    }) << u"intensity 1.5 is outside 0 to 1"_s;
    QTest::newRow("intensity below 0") << make([](auto &p) {
        p.setIntensity = true;
        p.intensity = -0.1;
    }) << u"intensity -0.1 is outside 0 to 1"_s;
    QTest::newRow("intensity not a number") << make([nan](auto &p) {
        p.setIntensity = true;
        p.intensity = nan;
    }) << u"intensity nan is outside 0 to 1"_s;
    QTest::newRow("negative intensity fade") << make([](auto &p) {
        p.setIntensity = true;
        p.intensity = 0.5;
        p.intensityFadeSeconds = -1;
    }) << u"intensity fade of -1 seconds"_s;
    QTest::newRow("negative blackout fade") << make([](auto &p) {
        p.setBlackout = true;
        p.blackout = true;
        p.blackoutFadeSeconds = -0.5;
    }) << u"blackout fade of -0.5 seconds"_s;
    QTest::newRow("endless blackout fade") << make([](auto &p) {
        p.setBlackout = true;
        p.blackoutFadeSeconds = std::numeric_limits<double>::infinity();
    }) << u"blackout fade of inf seconds"_s;
    QTest::newRow("unknown pattern") << make([](auto &p) {
        p.setTest = true;
        p.test = u"sparkle"_s;
    }) << u"unknown test pattern \"sparkle\""_s;
}

void tst_OutputControl::invalidOutputCommandsChangeNothing()
{
    QFETCH(Message<Command::Output>, command);
    QFETCH(QString, warning);
    OutputControl control(nullptr, m_clock.source());
    OutputEvents events;
    const std::shared_ptr<const OutputState> before = control.state();
    QTest::ignoreMessage(QtWarningMsg, qPrintable(u"Output command refused: "_s + warning));
    m_commands.send(command);
    QCOMPARE(control.state(), before);
    QCOMPARE(events.received.size(), 0);
}

void tst_OutputControl::invalidFixtureCommandsChangeNothing_data()
{
    QTest::addColumn<Message<Command::FixtureOutput>>("command");
    QTest::addColumn<QString>("warning");
    const auto make = [](qint64 id, auto change) {
        Message<Command::FixtureOutput> message;
        message.payload.fixtureId = id;
        message.payload.setMuted = true;
        message.payload.muted = true;
        change(message.payload);
        return message;
    };
    QTest::newRow("no fixture") << make(0, [](auto &) {}) << u"no fixture id"_s;
    QTest::newRow("unknown pattern") << make(0x42, [](auto &p) {
        p.setTest = true;
        p.test = u"Grid"_s;
    }) << u"unknown test pattern \"Grid\" for fixture 42"_s;
    QTest::newRow("identify not a number") << make(0x42, [](auto &p) {
        p.identifySeconds = std::numeric_limits<double>::quiet_NaN();
    }) << u"identify for nan seconds for fixture 42"_s;
    QTest::newRow("identify for ever") << make(0x42, [](auto &p) {
        p.identifySeconds = 1e12;
    }) << u"identify for 1e+12 seconds for fixture 42"_s;
}

void tst_OutputControl::invalidFixtureCommandsChangeNothing()
{
    QFETCH(Message<Command::FixtureOutput>, command);
    QFETCH(QString, warning);
    OutputControl control(nullptr, m_clock.source());
    OutputEvents events;
    const std::shared_ptr<const OutputState> before = control.state();
    QTest::ignoreMessage(QtWarningMsg, qPrintable(u"Fixture output command refused: "_s + warning));
    m_commands.send(command);
    QCOMPARE(control.state(), before);
    QCOMPARE(events.received.size(), 0);
}

// The state on request, and whenever the first stream takes to its own clock or the last one
// hands back.
void tst_OutputControl::stateRequestAndOwnClock()
{
    OutputControl control(nullptr, m_clock.source());
    OutputEvents events;
    m_commands.send(Message<Command::StateRequest>());
    QCOMPARE(events.received.size(), 1);
    QCOMPARE(events.last().test, u"off"_s);
    QCOMPARE(events.last().intensity, 1.0);
    QVERIFY(!events.last().ownClock);

    control.setOwnClock(0, true);
    QCOMPARE(events.received.size(), 2);
    QVERIFY(events.last().ownClock);
    control.setOwnClock(1, true);
    control.setOwnClock(0, false);
    QCOMPARE(events.received.size(), 2);
    control.setOwnClock(1, false);
    QCOMPARE(events.received.size(), 3);
    QVERIFY(!events.last().ownClock);
}

// A backup takes the master's output controls whole, as the master reports them: a blackout
// half way through its fade goes on from there, a fixture's identify for the time left; its own
// commands wait until it leads.
void tst_OutputControl::adoptTakesTheMastersOutputWhole()
{
    OutputControl control(nullptr, m_clock.source());
    m_commands.send(blackoutCommand(false, 0.0)); // a state of its own, replaced whole
    MessagePayload<Event::Output> reported;
    reported.blackout = true;
    reported.blackoutFadeSeconds = 2.0;
    reported.blackoutLevel = 0.5;
    reported.intensity = 0.6;
    reported.intensityLevel = 0.6;
    reported.test = u"grid"_s;
    reported.fixtures = { FixtureOverride { 7, u"red"_s, true, 1500 } };
    control.adopt(reported);

    const std::shared_ptr<const OutputState> state = control.state();
    QCOMPARE(state->blackoutLevel.valueAt(m_clock.now), 0.5);
    // Half the range at two seconds for the whole of it: one second left.
    QCOMPARE(state->blackoutLevel.valueAt(m_clock.now + 500ms), 0.75);
    QCOMPARE(state->blackoutLevel.valueAt(m_clock.now + 1s), 1.0);
    QCOMPARE(state->intensityLevel.valueAt(m_clock.now), 0.6);
    QCOMPARE(state->test, TestPattern::Kind::Grid);
    const OutputState::FixtureEntry *entry = state->find(7);
    QVERIFY(entry);
    QCOMPARE(entry->test, TestPattern::Kind::Red);
    QVERIFY(entry->muted);
    QVERIFY(entry->identifiesAt(m_clock.now + 1400ms));
    QVERIFY(!entry->identifiesAt(m_clock.now + 1600ms));

    // Following, it takes no command of its own; leading again, it does.
    QTest::ignoreMessage(
            QtWarningMsg,
            QRegularExpression(u"^Output commands ignored: this controller follows"_s));
    m_commands.send(blackoutCommand(false, 0.0));
    m_commands.send(blackoutCommand(false, 0.0)); // one warning only
    QCOMPARE(control.state(), state);
    control.lead();
    m_commands.send(blackoutCommand(false, 0.0));
    QVERIFY(!control.state()->blackout);
}

QTEST_GUILESS_MAIN(tst_OutputControl)
#include "tst_outputcontrol.moc"
