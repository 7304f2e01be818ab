/*
 * Checks that InterfaceStateMonitor repeats what the library's network state says. The tests play
 * the library: publish() wraps a payload in a message and sends it through an EventSource, and the
 * monitor's getters, its change signal and the requests seen by a CommandRecorder are then
 * compared. A monitor starts without a state, asks for one repeatedly, and stops asking once a
 * state has arrived.
 */
#include <QSignalSpy>
#include <QTest>

#include <libtez/network/networkstate.h>

#include "app/models/interfacestatemonitor.h"
#include "busprobe.h"

using namespace Qt::StringLiterals;
using namespace MessageCatalog;

namespace {

using State = MessagePayload<Event::NetworkState>;

// Sets both bound flags and joined from one argument, so true gives a fully connected state and
// false one with none of the three. Tests that need a mixture change single flags afterwards.
State state(const QString &text, bool joined, const QString &problem = {})
{
    State payload;
    payload.interfaceName = u"tz0"_s;
    payload.exists = true;
    payload.linkUp = true;
    payload.address = u"10.0.0.1"_s;
    payload.groupBound = joined;
    payload.statusBound = joined;
    payload.joined = joined;
    payload.problem = problem;
    payload.stateText = text;
    return payload;
}

} // namespace

// Needed to use State as a test data column; it has to be at global scope.
Q_DECLARE_METATYPE(State)

// What the window says about the interface is what the library's network state says.
class tst_InterfaceStateMonitor : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void followsTheLibrary_data();
    void followsTheLibrary();
    void asksUntilTheLibraryAnswers();
    void eachChangeIsAnnouncedOnce();

private:
    void publish(const State &payload)
    {
        Message<Event::NetworkState> message;
        message.payload = payload;
        m_library.publish(message);
    }

    EventSource m_library;
};

void tst_InterfaceStateMonitor::init()
{
    // Turns any warning logged during a test into a failure. The setting ends with the running
    // test function, so it is made anew before each one.
    QTest::failOnWarning();
}

void tst_InterfaceStateMonitor::followsTheLibrary_data()
{
    QTest::addColumn<State>("state");
    QTest::addColumn<bool>("connected");
    QTest::addColumn<QString>("problem");

    QTest::newRow("connected") << state(u"tz0: connected"_s, true) << true << QString();
    QTest::newRow("no address") << state(u"tz0: no IPv4 address, waiting"_s, false) << false
                                << QString();
    // Starts from a fully connected state and takes away one flag: joined is still true, but
    // connected is expected to be false.
    State bound = state(u"tz0: not listening (port 7002 taken)"_s, true);
    bound.statusBound = false;
    QTest::newRow("a port taken") << bound << false << QString();
    const QString taken = u"another controller on this host already uses the Tez ports"_s;
    QTest::newRow("joined, but a problem")
            << state(u"tz0: not listening (another controller)"_s, false, taken) << false
            << taken;
    // What the library says while its network thread is not running: no problem to warn of.
    const NetworkState stopped = NetworkState::stopped(u"tz0"_s);
    // Only name, problem and text are copied; the remaining fields keep the payload's defaults.
    State notRunning;
    notRunning.interfaceName = stopped.interfaceName;
    notRunning.problem = stopped.problem;
    notRunning.stateText = stopped.stateText;
    QTest::newRow("not running") << notRunning << false << QString();
}

void tst_InterfaceStateMonitor::followsTheLibrary()
{
    QFETCH(State, state);
    QFETCH(bool, connected);
    QFETCH(QString, problem);

    InterfaceStateMonitor monitor;
    // Before the first state heard() is false and the text is empty, so a caller can tell "nothing
    // heard yet" from a state.
    QVERIFY(!monitor.heard());
    QCOMPARE(monitor.stateText(), QString());
    publish(state);
    QVERIFY(monitor.heard());
    QCOMPARE(monitor.interfaceName(), u"tz0"_s);
    QCOMPARE(monitor.stateText(), state.stateText);
    QCOMPARE(monitor.problem(), problem);
    QCOMPARE(monitor.connected(), connected);
}

// The library may not be up when the window is: the monitor asks until it hears a state.
void tst_InterfaceStateMonitor::asksUntilTheLibraryAnswers()
{
    CommandRecorder commands;
    InterfaceStateMonitor monitor;
    // Runs the event loop until the condition holds or the macro's timeout ends. Two requests are
    // demanded because a single one could be just the request made at the start.
    QTRY_VERIFY(commands.stateRequests >= 2);
    publish(state(u"tz0: connected"_s, true));
    // Read after the state was published, so that requests sent before the answer are not held
    // against the monitor. The 200 ms on top of the interval leave room for a late timer.
    const int asked = commands.stateRequests;
    // One more interval: an answered monitor does not ask again.
    QTest::qWait(InterfaceStateMonitor::kRequestIntervalMs + 200);
    QCOMPARE(commands.stateRequests, asked);
}

void tst_InterfaceStateMonitor::eachChangeIsAnnouncedOnce()
{
    InterfaceStateMonitor monitor;
    QSignalSpy changed(&monitor, &InterfaceStateMonitor::stateChanged);
    const State connected = state(u"tz0: connected"_s, true);
    publish(connected);
    publish(connected); // published again on a state request: nothing new
    QCOMPARE(changed.size(), 1);

    const QString problem = u"another controller on this host already uses the Tez ports"_s;
    // Differs from the previous state in text, flags and problem, yet counts as one change, so the
    // total goes from 1 to 2.
    const State blocked = state(u"tz0: not listening (ports taken)"_s, false, problem);
    publish(blocked);
    publish(blocked);
    QCOMPARE(changed.size(), 2);
    QCOMPARE(monitor.problem(), problem);

    // Each state is compared with the last one only, not with all seen before: returning to
    // connected is change 3, and the same blocked state after it is change 4.
    publish(connected);
    QCOMPARE(changed.size(), 3);
    QCOMPARE(monitor.problem(), QString());
    // The same problem again is news again.
    publish(blocked);
    QCOMPARE(changed.size(), 4);
}

QTEST_GUILESS_MAIN(tst_InterfaceStateMonitor)
#include "tst_interfacestatemonitor.moc"
