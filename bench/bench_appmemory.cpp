// The application's cost per known fixture: resident memory of the real registrations and the
// real main window (offscreen platform, software scene graph, a 1920 x 1080 frame in the
// preview) with many fixtures online, with many absent fixtures of the layout file alone, the
// main thread's load while every fixture reports far more often than a real one does, and the
// rows left after a churn of fixtures that appear and go away as fast as the library takes new
// ones. The library is played on the bus: fixture events, reports and statistics as its fixture
// pool publishes them; the answering row has a real fixture pool on a backend thread of its own
// instead, fed presence and status packets as fixtures send them, each answer counting on its
// sequence, so that it shows what one answer costs the main thread. Prints a table; passes or
// fails on nothing.
//
// Each row runs in a child process of its own (this program with --child), so that every
// figure starts from a fresh process; the child ends through SIGTERM, as the program does, and
// the time to its end is measured.
//
// Usage: bench_appmemory [kind...]  (online, layout, flood, answers, churn: only those rows)

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QVideoFrame>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>

#include <unistd.h>

#include <libtez/messaging/messagedefinitions.h>
#include <libtez/messaging/publisher.h>
#include <libtez/network/networkthreadinterface.h>
#include <libtez/network/udpframesender.h>
#include <libtez/output/fixturepool.h>

#include <support/residentmemory.h>

#include "app/backendnotifier.h"
#include "app/models/devicemodel.h"
#include "app/models/ethernetinterfacemodel.h"
#include "app/models/layoutstore.h"
#include "app/models/modelstack.h"
#include "app/models/streamhandler.h"
#include "app/qmlregistrations.h"
#include "app/settings.h"
#include "app/terminationsignals.h"
#include "isolatedsettings.h"
#include "output/fixturepackets.h"

using namespace Qt::StringLiterals;
using namespace MessageCatalog;
using TestSupport::residentMiB;

namespace {

class Library : public Publisher<Event>
{
};

struct Figures
{
    double baseMiB = 0;
    double loadedMiB = 0;
    double settleMs = 0;
    double mainCpuPercent = -1; // the report and answer rows only
    double changesPerFixtureSecond = -1;
    int rows = 0;
};

double threadCpuMs()
{
    timespec time {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &time);
    return double(time.tv_sec) * 1000.0 + double(time.tv_nsec) / 1e6;
}

// Runs the event loop, idle when there is nothing to do, for ms.
void runEventsFor(qint64 ms)
{
    QEventLoop loop;
    QTimer::singleShot(std::max<qint64>(0, ms), &loop, &QEventLoop::quit);
    loop.exec();
}

QPoint gridPosition(int i)
{
    // 64 columns of 30 pixels: 4,096 fixtures fill a 1920 x 1080 frame about evenly.
    return QPoint((i % 64) * 30, (i / 64 % 36) * 30);
}

void writeLayout(const QString &path, int count)
{
    QJsonArray fixtures;
    for (int i = 0; i < count; ++i) {
        const QPoint position = gridPosition(i);
        fixtures.append(QJsonObject { { u"id"_s, u"0x%1"_s.arg(i + 1, 16, 16, QChar(u'0')) },
                                      { u"name"_s, u"Absent %1"_s.arg(i + 1) },
                                      { u"width"_s, 22 },
                                      { u"height"_s, 22 },
                                      { u"x"_s, position.x() },
                                      { u"y"_s, position.y() },
                                      { u"rotation"_s, 0.0 },
                                      { u"zoom"_s, 1.0 },
                                      { u"stream"_s, 0 } });
    }
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(QJsonDocument(QJsonObject { { u"version"_s, 1 }, { u"fixtures"_s, fixtures } })
                           .toJson(QJsonDocument::Compact));
}

Message<Event::Fixture> report(qint64 id, int sequence)
{
    Message<Event::Fixture> message;
    message.header.action = Action::Apply;
    auto &payload = message.payload;
    payload.fixtureId = id;
    payload.name = u"Fixture %1"_s.arg(id);
    payload.ipAddress = u"10.%1.%2.%3"_s.arg(id >> 16 & 255).arg(id >> 8 & 255).arg(id & 255);
    payload.mac = u"02:00:00:00:%1:%2"_s.arg(id >> 8 & 255, 2, 16, QChar(u'0'))
                          .arg(id & 255, 2, 16, QChar(u'0'));
    payload.resolution = QSize(22, 22);
    payload.osVersion = u"os 1"_s;
    payload.softwareVersion = u"sw 1"_s;
    payload.useAppSettings = true;
    payload.reportedSettings = FixtureSettings { gridPosition(int(id - 1)), 0.0f, 1.0f };
    // Something that changes with every report, as the time of the last sighting does.
    payload.streamIndex = qint8(sequence % 2);
    return message;
}

Message<Event::FixtureStatistics> statistics(qint64 id, int sequence)
{
    Message<Event::FixtureStatistics> message;
    message.payload.fixtureId = id;
    message.payload.roundTripSamples = 2;
    message.payload.roundTripMeanMs = 1.0 + (sequence % 10) / 10.0;
    message.payload.roundTripDeviationMs = 0.1;
    message.payload.statusRequestsSent = sequence;
    message.payload.datagramsWrittenPerSecond = 60.0;
    return message;
}

// Every fixture reports reportsPerSecond times a second, and sends statistics every other pass,
// each pass in one burst with the event loop turning in between; for seconds (below 0: until
// terminated).
void flood(Library &library, int count, int reportsPerSecond, int seconds,
           const bool &terminated)
{
    const int passesPerSecond = qMax(1, reportsPerSecond);
    QElapsedTimer wall;
    wall.start();
    for (int pass = 0; !terminated && (seconds < 0 || pass < seconds * passesPerSecond);
         ++pass) {
        for (int i = 1; i <= count; ++i) {
            library.publish(report(i, pass + 1));
            if (pass % 2 == 0)
                library.publish(statistics(i, pass));
        }
        runEventsFor((pass + 1) * 1000 / passesPerSecond - wall.elapsed());
    }
}

// count fixtures as the network hands them to a real pool in a backend thread: presence once a
// second, a status answer answersPerSecond times a second, each with the next sequence number
// and otherwise the same, spread evenly over the second. Gone with the object.
class AnsweringFixtures
{
public:
    AnsweringFixtures(int count, int answersPerSecond) : m_context(new QObject)
    {
        m_context->moveToThread(&m_thread);
        QObject::connect(&m_thread, &QThread::finished, m_context, &QObject::deleteLater);
        m_thread.start();
        QMetaObject::invokeMethod(m_context, [this, count, answersPerSecond] {
            // Children of the context, which goes with the thread's end.
            auto *pool = new FixturePool(&m_sender, kPeerId, m_context);
            QObject::connect(&m_network, &NetworkThreadInterface::gotPresencePacket, pool,
                             &FixturePool::parsePresencePacket);
            QObject::connect(&m_network, &NetworkThreadInterface::gotStatusPacket, pool,
                             &FixturePool::parseStatusPacket);
            auto *ticks = new QTimer(m_context);
            ticks->setTimerType(Qt::PreciseTimer);
            QObject::connect(ticks, &QTimer::timeout, m_context,
                             [this, count, answersPerSecond] { tick(count, answersPerSecond); });
            ticks->start(kTickMs);
        });
    }
    ~AnsweringFixtures()
    {
        m_thread.quit();
        m_thread.wait();
    }

private:
    // One tick's share of the second: every fixture is due at its own phase of it.
    void tick(int count, int answersPerSecond)
    {
        constexpr int ticksPerSecond = 1000 / kTickMs;
        NetworkThreadInterface *network = &m_network;
        const int tick = m_tick++ % ticksPerSecond;
        for (int i = 0; i < count; ++i) {
            const int phase = i * ticksPerSecond / count;
            FixturePackets::Status status;
            status.id = quint64(i + 1);
            if (tick == phase) {
                FixturePackets::Presence presence;
                presence.id = status.id;
                presence.ipv4 = QByteArray("\x0a\x00", 2)
                                        .append(char((i + 1) >> 8))
                                        .append(char((i + 1) & 255));
                Q_EMIT network->gotPresencePacket(presence.packet());
            }
            for (int answer = 0; answer < answersPerSecond; ++answer) {
                if (tick != (phase + answer * ticksPerSecond / answersPerSecond) % ticksPerSecond)
                    continue;
                status.sequence = ++m_sequences[i];
                Q_EMIT network->gotStatusPacket(status.packet());
            }
        }
    }

    static constexpr int kTickMs = 10;
    static constexpr TezPeerId kPeerId = 0x0a0b0c0d0e0f;

    // No transport: the packets are handed in by its signals, and the requests go nowhere.
    NetworkThreadInterface m_network { nullptr };
    UdpFrameSender m_sender { &m_network };
    QThread m_thread;
    QObject *m_context; // deleted with the thread's end
    int m_tick = 0;
    QHash<int, quint16> m_sequences;
};

int child(const QString &kind, int count, int reportsPerSecond)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int argc = 1;
    char name[] = "bench_appmemory";
    char *argv[] = { name, nullptr };
    QGuiApplication application(argc, argv);
    // As the program has it: debug output off in the application's categories.
    QLoggingCategory::setFilterRules(u"*.debug=false"_s);
    QTemporaryDir home;
    isolateSettings(home.path());
    QCoreApplication::setOrganizationDomain(u"brelo.example"_s);
    if (kind == u"layout"_s)
        writeLayout(LayoutStore::defaultPath(), count);
    Settings::instance()->setCheckForUpdates(false);

    // As the program has them: a signal ends every event loop, and the watchdog cuts an end
    // that takes too long short.
    TerminationSignals termination;
    bool terminated = false;
    QObject::connect(&termination, &TerminationSignals::terminationRequested, &application,
                     [&terminated] {
                         terminated = true;
                         QCoreApplication::exit(0);
                     });

    Figures figures;
    QElapsedTimer loading;
    loading.start();
    registerFixtureSettingsType();
    const ApplicationObjects objects = registerApplicationTypes(&application);
    auto *notifier = new BackendNotifier(&application);
    registerBackendNotifier(notifier);
    {
        QQmlApplicationEngine engine;
        engine.rootContext()->setContextProperty(u"QT_VERSION"_s, QString::fromLatin1(qVersion()));
        engine.load(QUrl(u"qrc:/qt/qml/tezwidgets/main.qml"_s));
        if (engine.rootObjects().isEmpty())
            return 2;
        QImage image(1920, 1080, QImage::Format_ARGB32);
        image.fill(QColor(40, 40, 40));
        StreamHandler::instance()->processVideoFrame(0, true, QVideoFrame(image));
        runEventsFor(1500);
        figures.baseMiB = residentMiB();

        Library library;
        const QAbstractItemModel *devices = objects.fixtureStack->sourceModel();
        qint64 changes = 0;
        QObject::connect(devices, &QAbstractItemModel::dataChanged, &application,
                         [&changes](const QModelIndex &from, const QModelIndex &to) {
                             changes += to.row() - from.row() + 1;
                         });
        if (kind == u"online"_s || kind == u"flood"_s) {
            // As the pool announces them: in bursts, the event loop turning in between.
            for (int i = 1; i <= count; ++i) {
                Message<Event::Fixture> added;
                added.header.action = Action::Added;
                added.payload.fixtureId = i;
                library.publish(added);
                library.publish(report(i, 0));
                if (i % 256 == 0)
                    QCoreApplication::processEvents();
            }
        }
        std::unique_ptr<AnsweringFixtures> answering;
        if (kind == u"answers"_s)
            answering = std::make_unique<AnsweringFixtures>(count, reportsPerSecond);
        runEventsFor(3000);
        figures.settleMs = double(loading.elapsed());
        figures.loadedMiB = residentMiB();

        // The main thread's CPU and the fixture rows' changes while run() runs for seconds.
        const auto measure = [&](int seconds, const std::function<void()> &run) {
            changes = 0;
            const double cpuBefore = threadCpuMs();
            QElapsedTimer wall;
            wall.start();
            run();
            figures.mainCpuPercent = (threadCpuMs() - cpuBefore) * 100.0 / double(wall.elapsed());
            figures.changesPerFixtureSecond = double(changes) / count / seconds;
        };
        // The main thread's share of the fixtures answering, over 10 s.
        if (kind == u"answers"_s)
            measure(10, [] { runEventsFor(10 * 1000); });
        // Every fixture reports reportsPerSecond times a second and sends statistics half as
        // often, for 5 s, each pass in one burst.
        if (kind == u"flood"_s)
            measure(5, [&] { flood(library, count, reportsPerSecond, 5, terminated); });
        if (kind == u"churn"_s) {
            // count new fixtures a second for 20 s, each reporting once and gone 10 s later, as
            // the library drops a fixture that stops answering; then what stays.
            constexpr int kSeconds = 20;
            constexpr int kTimeoutSeconds = 10;
            QElapsedTimer wall;
            wall.start();
            for (int second = 0; second < kSeconds; ++second) {
                for (int i = 0; i < count; ++i) {
                    const qint64 id = 1 + qint64(second) * count + i;
                    Message<Event::Fixture> added;
                    added.header.action = Action::Added;
                    added.payload.fixtureId = id;
                    library.publish(added);
                    library.publish(report(id, 0));
                    if (second >= kTimeoutSeconds) {
                        Message<Event::Fixture> gone;
                        gone.header.action = Action::Removed;
                        gone.payload.fixtureId = id - qint64(kTimeoutSeconds) * count;
                        library.publish(gone);
                    }
                    if (i % 100 == 99)
                        QCoreApplication::processEvents();
                }
                runEventsFor((second + 1) * 1000 - wall.elapsed());
            }
            runEventsFor(1000);
            figures.loadedMiB = residentMiB();
        }
        figures.rows = devices->rowCount();
        std::printf("%.1f %.1f %.0f %.1f %.2f %d\n", figures.baseMiB, figures.loadedMiB,
                    figures.settleMs, figures.mainCpuPercent, figures.changesPerFixtureSecond,
                    figures.rows);
        std::fflush(stdout);
        // The parent ends the process with SIGTERM and times the end: the flood rows go on
        // flooding until then, the others wait.
        if (kind == u"flood"_s)
            flood(library, count, reportsPerSecond, -1, terminated);
        else if (!terminated)
            QCoreApplication::exec();
        answering.reset();
    }
    // The same orderly end as the program's after the event loop.
    delete notifier;
    delete objects.ethernetModel;
    delete objects.fixtureStack;
    delete objects.peerStack;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc == 5 && QByteArray(argv[1]) == "--child")
        return child(QString::fromLocal8Bit(argv[2]), QByteArray(argv[3]).toInt(),
                     QByteArray(argv[4]).toInt());

    QCoreApplication application(argc, argv);
    struct Row
    {
        const char *kind;
        int count;
        int reportsPerSecond;
        const char *what;
    };
    const Row rows[] = {
        { "online", 0, 0, "nothing known" },
        { "online", 340, 0, "online fixtures" },
        { "online", 4096, 0, "online fixtures" },
        { "layout", 1000, 0, "absent layout fixtures" },
        { "layout", 4000, 0, "absent layout fixtures" },
        { "layout", 20000, 0, "absent layout fixtures" },
        { "flood", 4096, 2, "online, 2 reports/s each" },
        { "flood", 4096, 10, "online, 10 reports/s each" },
        { "answers", 340, 2, "pool, 2 answers/s each" },
        { "churn", 400, 0, "new/s, gone after 10 s" },
    };
    std::printf("Main window (offscreen) with the fixtures known; RSS after start-up (base) and "
                "3 s after the last fixture\nevent (the churn row: after its 20 s); the report "
                "rows: main thread CPU (the bench's own publishing\nincluded) and the fixture "
                "model's row changes per fixture and second while every fixture sends that\n"
                "many reports and half as many statistics a second; the answer row: the same for "
                "10 s while a real\npool in a backend thread hears every fixture answer that "
                "often (the pool's thread not counted);\nrows: the fixture list's rows at the "
                "end; SIGTERM ms: from the signal, sent once the figures are\ntaken (the report "
                "rows still reporting), to the end of the process; exit: its exit code (0: the\n"
                "orderly end, 143: cut short by the watchdog).\n\n");
    std::printf("%-28s %7s %9s %10s %9s %8s %10s %7s %9s %5s\n", "fixtures", "count",
                "base MiB", "total MiB", "load ms", "CPU %", "changes/s", "rows", "SIGTERM ms",
                "exit");
    std::fflush(stdout);
    // Rows of the kinds named on the command line only, when any are.
    const QStringList kinds = QCoreApplication::arguments().mid(1);
    for (const Row &row : rows) {
        if (!kinds.isEmpty() && !kinds.contains(QString::fromLatin1(row.kind)))
            continue;
        QProcess process;
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QCoreApplication::applicationFilePath(),
                      { u"--child"_s, QString::fromLatin1(row.kind), QString::number(row.count),
                        QString::number(row.reportsPerSecond) });
        process.waitForStarted();
        QElapsedTimer deadline;
        deadline.start();
        while (!process.canReadLine() && process.state() == QProcess::Running
               && deadline.elapsed() < 600000)
            process.waitForReadyRead(1000);
        const QStringList values =
                QString::fromLocal8Bit(process.readLine()).trimmed().split(u' ');
        // The figures are in: SIGTERM, timed to the end of the process.
        QElapsedTimer ending;
        ending.start();
        if (process.state() == QProcess::Running)
            ::kill(pid_t(process.processId()), SIGTERM);
        const bool ended = process.waitForFinished(30000);
        const double endMs = double(ending.nsecsElapsed()) / 1e6;
        if (!ended)
            process.kill();
        if (!ended || values.size() != 6) {
            std::printf("%-28s %7d  failed (exit code %d%s)\n", row.what, row.count,
                        process.exitCode(), ended ? "" : ", alive 30 s after SIGTERM");
            std::fflush(stdout);
            process.waitForFinished(5000);
            continue;
        }
        const bool flood = values.at(3).toDouble() >= 0;
        std::printf("%-28s %7d %9s %10s %9s %8s %10s %7s %9.0f %5d\n", row.what, row.count,
                    qPrintable(values.at(0)), qPrintable(values.at(1)), qPrintable(values.at(2)),
                    flood ? qPrintable(values.at(3)) : "", flood ? qPrintable(values.at(4)) : "",
                    qPrintable(values.at(5)), endMs, process.exitCode());
        std::fflush(stdout);
    }
    return 0;
}
