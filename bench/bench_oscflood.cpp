// The show control's OSC socket under a flood, on loopback: 10,000 datagrams a second for 10 s,
// first valid messages (faders, flags, a fixture, test patterns), then random bytes, then valid
// messages from a host the access list refuses. The socket lives in the main thread, as in the
// application; what matters is what the flood costs that thread and how late its other work
// (a 10 ms timer standing in for the user interface) runs meanwhile. Prints figures; passes or
// fails on nothing.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <libtez/messaging/messagedefinitions.h>
#include <libtez/messaging/publisher.h>
#include <libtez/messaging/subscriber.h>

#include "app/showcontrol/accesspolicy.h"
#include "app/showcontrol/osccodec.h"
#include "app/showcontrol/oscserver.h"
#include "app/showcontrol/showcontroller.h"
#include "app/showcontrol/showstatetracker.h"

using namespace Qt::StringLiterals;
using namespace MessageCatalog;

namespace {

// A round of sending takes kRate * kSeconds = 100,000 datagrams, and one is due every 100
// microseconds.
constexpr int kRate = 10000; // datagrams a second
constexpr int kSeconds = 10;
constexpr int kHeartbeatMs = 10;
// The mute message in validDatagrams() spells this id out in its address as 16 hex digits, and
// main() publishes a fixture with it. The three must be changed together, or the message names a
// fixture that nobody announced.
constexpr quint64 kFixture = 0x0011223344556677ULL;

// The clock counts the CPU time of the calling thread, so a value means something only as the
// difference of two calls on the same thread. runPhase() takes such a pair on the main thread,
// flood() one on the sender's.
double threadCpuSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// This clock adds up all threads of the process, the sender included, so over a stretch of wall
// time it can grow by more than one core's worth.
double processCpuSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// Counts the output and fixture commands that reach the bus, which shows how many datagrams led to
// an effect. The count is never reset; runPhase() takes the difference over a phase.
class CommandCounter : public QObject, public Subscriber<Command>
{
public:
    CommandCounter()
    {
        subscribe<Command::Output>(this, &CommandCounter::onOutput);
        subscribe<Command::FixtureOutput>(this, &CommandCounter::onFixtureOutput);
    }
    int commands = 0;

private:
    void onOutput(const Message<Command::Output> &) { ++commands; }
    void onFixtureOutput(const Message<Command::FixtureOutput> &) { ++commands; }
};

// Gives main() an object that may publish events, so that a fixture can be announced without the
// application's own library.
class Library : public Publisher<Event>
{
};

// Builds 106 datagrams: 101 intensity steps from 0.00 to 1.00 and five others. flood() goes
// through them in turn, so 100,000 datagrams make 943 full rounds and the first 42 of another, and
// the fader messages far outnumber the rest.
QList<QByteArray> validDatagrams()
{
    using A = OscArgument;
    QList<QByteArray> datagrams;
    for (int i = 0; i <= 100; ++i)
        datagrams.append(
                OscCodec::encode({ "/vendrel/output/intensity", { A::float32(i / 100.0f) } }));
    datagrams.append(
            OscCodec::encode({ "/vendrel/output/blackout", { A::flag(true), A::float32(1) } }));
    datagrams.append(OscCodec::encode({ "/vendrel/output/blackout", { A::flag(false) } }));
    datagrams.append(OscCodec::encode({ "/vendrel/output/test", { A::string(u"grid"_s) } }));
    datagrams.append(OscCodec::encode(
            { "/vendrel/fixture/0011223344556677/mute", { A::int32(1) } }));
    // One datagram with two messages, the second to an address without arguments, so the message
    // count can differ from the datagram count.
    datagrams.append(OscCodec::encodeBundle(
            { OscCodec::encode({ "/vendrel/output/freeze", { A::flag(true) } }),
              OscCodec::encode({ "/vendrel/output/nothing", {} }) }));
    return datagrams;
}

QList<QByteArray> randomDatagrams()
{
    QList<QByteArray> datagrams;
    // The fixed seed gives the same bytes in each run, so the figures of two runs can be compared.
    QRandomGenerator random(42);
    for (int i = 0; i < 1000; ++i) {
        // The upper bound is exclusive, so sizes run from 1 to 599 bytes. The buffer starts
        // uninitialized because the loop below writes all of it.
        QByteArray bytes(random.bounded(1, 600), Qt::Uninitialized);
        for (char &byte : bytes)
            byte = char(random.bounded(256));
        // Some look like the start of a message or a bundle.
        if (i % 3 == 0)
            bytes.replace(0, qMin<qsizetype>(bytes.size(), 8), i % 2 ? "/vendrel" : "#bundle");
        datagrams.append(bytes);
    }
    return datagrams;
}

// Sends the datagrams round-robin at kRate for kSeconds from a socket of its own; returns its
// own CPU seconds and how many it sent.
void flood(quint16 port, const QList<QByteArray> &datagrams, double *cpu, long *sent)
{
    const int socket = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to {};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Taken on the sending thread itself, after the socket is set up, so the setup is not counted.
    const double cpuStart = threadCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    long count = 0;
    const long total = long(kRate) * kSeconds;
    while (count < total) {
        // Due times are reckoned from the start and not from the previous wake-up, so a late
        // wake-up does not slow the rate; the next burst catches up. Datagram 250 is due 25,000
        // microseconds after the start.
        const auto due = start + std::chrono::microseconds(count * 1000000 / kRate);
        std::this_thread::sleep_until(due);
        // What is due by now, in one go (a burst every millisecond or so).
        const auto now = std::chrono::steady_clock::now();
        // Index 0 is due at time zero, hence the added 1: at 25,000 microseconds 251 datagrams are
        // due, indices 0 to 250. It also ensures that the datagram just waited for goes out, so
        // the outer loop advances. The minimum keeps a late last burst from passing the total.
        const long dueCount = std::min(
                total,
                long(std::chrono::duration_cast<std::chrono::microseconds>(now - start).count()
                     * kRate / 1000000)
                        + 1);
        for (; count < dueCount; ++count) {
            const QByteArray &datagram = datagrams.at(count % datagrams.size());
            ::sendto(socket, datagram.constData(), size_t(datagram.size()), 0,
                     reinterpret_cast<const sockaddr *>(&to), sizeof(to));
        }
    }
    *cpu = threadCpuSeconds() - cpuStart;
    *sent = count;
    ::close(socket);
}

// The timer's record for one phase. A last of 0 means that no beat has come yet.
struct Heartbeat
{
    std::vector<double> lateMs;
    QElapsedTimer clock;
    qint64 last = 0;
};

// Runs the main thread's event loop, which serves the socket and the heartbeat, while flood()
// sends from a second thread. The server's and the counter's figures run on from phase to phase,
// so both are read before and after and subtracted.
void runPhase(const char *name, OscServer &osc, const QList<QByteArray> &datagrams,
              CommandCounter &counter)
{
    const OscServer::Counters before = osc.counters();
    const int commandsBefore = counter.commands;
    Heartbeat heartbeat;
    QTimer beat;
    // The default coarse timer may fire some per cent early or late to save wake-ups, which would
    // blur the lateness measured here.
    beat.setTimerType(Qt::PreciseTimer);
    heartbeat.clock.start();
    QObject::connect(&beat, &QTimer::timeout, &beat, [&heartbeat] {
        const qint64 now = heartbeat.clock.nsecsElapsed();
        // The first beat has no predecessor and only sets the reference. After that the interval
        // beyond 10 ms counts as lateness: beats at 20 ms and 33.5 ms give 3.5 ms. An early beat
        // counts as 0, not as negative.
        if (heartbeat.last)
            heartbeat.lateMs.push_back(std::max(0.0, (now - heartbeat.last) / 1e6 - kHeartbeatMs));
        heartbeat.last = now;
    });
    beat.start(kHeartbeatMs);

    // Plain variables, though the sender writes them: they are read after join(), which orders the
    // accesses. Only done is looked at while the thread runs, so only it is atomic.
    double senderCpu = 0;
    long sent = 0;
    std::atomic<bool> done = false;
    const double mainStart = threadCpuSeconds();
    const double processStart = processCpuSeconds();
    QElapsedTimer wall;
    wall.start();
    std::thread sender([&] {
        flood(osc.port(), datagrams, &senderCpu, &sent);
        done = true;
    });
    QEventLoop loop;
    // The sender has no event loop to signal from, so the main thread looks at the flag every 50
    // ms. The phase may therefore last up to about that much longer than the sending.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done)
            loop.quit();
    });
    poll.start(50);
    loop.exec();
    sender.join();
    // What is still queued is handled before the figures are taken.
    QElapsedTimer drain;
    drain.start();
    // Runs for the full 300 ms even if the queue empties sooner; the heartbeat goes on meanwhile
    // and its beats are counted.
    while (drain.elapsed() < 300)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    const double seconds = wall.elapsed() / 1000.0;
    const double mainCpu = threadCpuSeconds() - mainStart;
    // The process clock includes the sender thread, whose own share is taken off here. It is known
    // only after join().
    const double processCpu = processCpuSeconds() - processStart - senderCpu;
    beat.stop();

    std::vector<double> late = heartbeat.lateMs;
    std::sort(late.begin(), late.end());
    // Needs the sorted copy. With 1000 beats the 99th percentile is the element at index 990; the
    // cap keeps a p of 1 inside the vector, and a phase without beats gives 0.
    const auto percentile = [&late](double p) {
        return late.empty() ? 0.0 : late[std::min(late.size() - 1, size_t(p * late.size()))];
    };
    const OscServer::Counters after = osc.counters();
    std::printf("%s\n", name);
    std::printf("  sent %ld datagrams in %.1f s; handled %llu (%llu messages, %llu dropped as "
                "malformed, %llu refused) in %llu turns\n",
                sent, seconds, after.datagrams - before.datagrams,
                after.messages - before.messages, after.dropped - before.dropped,
                after.refused - before.refused, after.turns - before.turns);
    std::printf("  commands published: %d\n", counter.commands - commandsBefore);
    std::printf("  main thread CPU: %.2f s = %.1f %% of one core; process without the sender: "
                "%.1f %%\n",
                mainCpu, 100.0 * mainCpu / seconds, 100.0 * processCpu / seconds);
    // The divisor is at least 1, so a phase whose datagram count did not move does not divide by
    // zero.
    std::printf("  main thread per datagram handled: %.2f us\n",
                1e6 * mainCpu / double(std::max<quint64>(1, after.datagrams - before.datagrams)));
    std::printf("  10 ms timer lateness: median %.2f ms, 99th %.2f ms, max %.2f ms (%zu beats)\n",
                percentile(0.5), percentile(0.99), late.empty() ? 0.0 : late.back(), late.size());
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The refusals of the last phase are logged once a minute; the debug lines of each
    // dropped datagram are off, as in the application.
    QLoggingCategory::setFilterRules(u"*.debug=false"_s);
    // The controller and the server hold pointers to the objects declared before them, so this
    // order makes those outlive their users.
    ShowStateTracker tracker;
    ShowController controller(&tracker);
    AccessPolicy policy;
    OscServer osc(&tracker, &policy);
    // The server asks by signal and the controller acts in the main thread, so the cost of
    // applying a message is part of the main thread's figure.
    QObject::connect(&osc, &OscServer::outputRequested, &controller, &ShowController::applyOutput);
    QObject::connect(&osc, &OscServer::fixtureRequested, &controller,
                     &ShowController::applyFixture);
    // Port 0 lets the system pick a free one; flood() gets the actual number from osc.port().
    if (!osc.listen(QHostAddress::LocalHost, 0)) {
        std::fprintf(stderr, "cannot listen: %s\n", qPrintable(osc.errorString()));
        return 1;
    }
    Library library;
    // Announced before the first phase, so the fixture of the mute message has been published when
    // that message arrives.
    Message<Event::Fixture> added;
    added.header.action = Action::Added;
    added.payload.fixtureId = qint64(kFixture);
    library.publish(added);
    CommandCounter counter;

    std::printf("OSC flood: %d datagrams a second for %d s on loopback, the socket in the main "
                "thread\n",
                kRate, kSeconds);
    runPhase("valid messages", osc, validDatagrams(), counter);
    runPhase("random bytes", osc, randomDatagrams(), counter);
    // The loopback sender lies outside this range. The server keeps a pointer to the policy, so
    // the change applies without listening again. It stays in force, which is why this phase comes
    // last.
    policy.setList(*AccessList::parse({ u"192.0.2.0/24"_s }));
    runPhase("valid messages from a refused host", osc, validDatagrams(), counter);
    return 0;
}
