#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <memory>

#include "e2eprocess.h"
#include "support/notifysocket.h"

using namespace Qt::StringLiterals;
using E2e::JsonProcess;

namespace {

constexpr quint64 kFixtureId = 0x5a530a4d00640001;
// In the layout only: never on the segment, so offline from the start.
constexpr quint64 kAbsentId = 0x5a530a4d006400ff;
constexpr int kHttpPort = 18080;
constexpr int kStartTimeoutMs = 30000;
const QPoint kSavedPosition(613, 271);

QString hexId(quint64 id)
{
    return u"0x%1"_s.arg(id, 16, 16, QChar(u'0'));
}

// The samples of the parsed families by sample name (the parser drops a counter's "_total"
// from its family's name, not from its samples').
QList<QJsonObject> samples(const QJsonObject &families, const QString &sampleName)
{
    QList<QJsonObject> found;
    for (const QJsonValue &family : families) {
        for (const QJsonValue &sample : family.toObject().value(u"samples").toArray()) {
            if (sample.toObject().value(u"name").toString() == sampleName)
                found.append(sample.toObject());
        }
    }
    return found;
}

// The value of the one sample with that name and those labels; NaN when there is none.
double value(const QJsonObject &families, const QString &sampleName,
             const QJsonObject &labels = {})
{
    for (const QJsonObject &sample : samples(families, sampleName)) {
        if (sample.value(u"labels").toObject() == labels)
            return sample.value(u"value").toDouble();
    }
    return qQNaN();
}

} // namespace

// The installed shape of a rack controller: tezctld with a settings file that names only the
// interface and the HTTP port, and a layout file with one fixture on the segment and one that
// never comes. It starts, tells the service manager it is ready and pings its watchdog,
// becomes master, places the fixture from its first request on and sends it the video; its
// state and its metrics answer (the metrics read by the monitoring's own parser), and SIGTERM
// ends it in order.
class tst_Headless : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void startsFromTheSettingsAndTheLayout();
    void metricsMatchTheNetwork();
    void setUpOverHttp();
    void sigtermEndsInOrder();

private:
    [[nodiscard]] QStringList logLines() const;
    [[nodiscard]] qint64 simulatorTotal(const QString &field) const;
    /// How many notifications so far start with prefix.
    [[nodiscard]] qsizetype notifications(const QByteArray &prefix);
    /// Runs python3 with arguments in the controller's host; its standard output, or a null
    /// array when it failed.
    [[nodiscard]] QByteArray runInController(const QStringList &arguments);

    std::unique_ptr<TestSupport::TestNetwork> m_network;
    std::unique_ptr<E2e::SourcesFile> m_sources;
    QTemporaryDir m_folder;
    std::unique_ptr<TestSupport::NotifySocket> m_notify;
    QList<QByteArray> m_notifications;
    std::unique_ptr<JsonProcess> m_simulator;
    std::unique_ptr<JsonProcess> m_controller;
};

void tst_Headless::initTestCase()
{
    TEZ_REQUIRE_TEST_NETWORK();
    QVERIFY(m_folder.isValid());
    m_network = std::make_unique<TestSupport::TestNetwork>();
    QVERIFY2(m_network->build({ { u"ctl"_s, u"eth0"_s, u"198.18.0.1/24"_s, u"02:00:00:00:00:10"_s },
                                { u"fix"_s, u"eth0"_s, u"198.18.0.2/24"_s, {} } }),
             qPrintable(m_network->errorString()));
    m_sources = std::make_unique<E2e::SourcesFile>();
    QVERIFY(m_sources->isValid());
    // No source is set: the first the runtime lists is taken, as the window takes it.
    QVERIFY(m_sources->write({ E2e::staticA() }));

    const QString settingsPath = m_folder.filePath(u"vendrel.conf"_s);
    QFile settings(settingsPath);
    QVERIFY(settings.open(QIODevice::WriteOnly));
    settings.write("[General]\nethernetInterface=eth0\nhttpPort=" + QByteArray::number(kHttpPort)
                   + "\ncheckForUpdates=false\n");
    settings.close();

    // Where the layout lives for a program whose data folder is XDG_DATA_HOME.
    const QString layoutFolder = m_folder.filePath(u"data/Brelo Systems/vendrel"_s);
    QVERIFY(QDir().mkpath(layoutFolder));
    QFile layout(layoutFolder + u"/layout.json"_s);
    QVERIFY(layout.open(QIODevice::WriteOnly));
    layout.write(u"{\"version\": 1, \"fixtures\": [{\"id\": \"%1\", \"x\": %2, \"y\": %3}, "
                 u"{\"id\": \"%4\", \"x\": 10, \"y\": 10}]}"_s
                         .arg(hexId(kFixtureId))
                         .arg(kSavedPosition.x())
                         .arg(kSavedPosition.y())
                         .arg(hexId(kAbsentId))
                         .toUtf8());
    layout.close();

    const QByteArray notifyPath = QFile::encodeName(m_folder.filePath(u"notify"_s));
    m_notify = std::make_unique<TestSupport::NotifySocket>(notifyPath);
    QVERIFY(m_notify->isBound());

    m_simulator = E2e::startSimulator(*m_network, u"fix"_s,
                                      { u"--address"_s, u"198.18.0.100"_s, u"--id-base"_s,
                                        hexId(kFixtureId), u"--use-app-settings"_s,
                                        u"--check"_s, u"a"_s });
    QVERIFY(m_simulator->isValid());
    QTRY_VERIFY_WITH_TIMEOUT(!m_simulator->records(u"start"_s).isEmpty(), kStartTimeoutMs);

    // The child's environment: its data and state folders here, the service manager's socket,
    // and a watchdog that wants a ping every 0.4 s at the latest.
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_folder.filePath(u"data"_s)));
    qputenv("XDG_STATE_HOME", QFile::encodeName(m_folder.filePath(u"state"_s)));
    qputenv("NOTIFY_SOCKET", notifyPath);
    qputenv("WATCHDOG_USEC", "400000");
    m_controller = std::make_unique<JsonProcess>(m_network->start(
            u"ctl"_s, QStringLiteral(TEZCTLD_PATH), { u"--settings"_s, settingsPath }));
    qunsetenv("NOTIFY_SOCKET");
    qunsetenv("WATCHDOG_USEC");
    QVERIFY(m_controller->isValid());
    QVERIFY(m_controller->process().waitForStarted());
}

void tst_Headless::cleanupTestCase()
{
    if (m_simulator && m_simulator->isValid()) {
        const QString stopError = E2e::stopSimulator(*m_simulator);
        QVERIFY2(stopError.isEmpty(), qPrintable(stopError));
    }
}

QStringList tst_Headless::logLines() const
{
    const QDir folder(m_folder.filePath(u"state/vendrel"_s));
    const QStringList files = folder.entryList({ u"*.log"_s }, QDir::Files, QDir::Name);
    if (files.isEmpty())
        return {};
    QFile file(folder.filePath(files.constLast()));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
}

qint64 tst_Headless::simulatorTotal(const QString &field) const
{
    qint64 total = 0;
    for (const QJsonObject &second : m_simulator->records(u"second"_s))
        total += E2e::perFixture(second, 0, field);
    return total;
}

qsizetype tst_Headless::notifications(const QByteArray &prefix)
{
    m_notifications += m_notify->receive();
    return std::count_if(m_notifications.cbegin(), m_notifications.cend(),
                         [&prefix](const QByteArray &message) {
                             return message.startsWith(prefix);
                         });
}

void tst_Headless::startsFromTheSettingsAndTheLayout()
{
    // Ready for the service manager once the network thread runs on eth0.
    QTRY_VERIFY2_WITH_TIMEOUT(notifications("READY=1\nSTATUS=eth0: ") == 1,
                              m_controller->errorTail(), kStartTimeoutMs);

    // The first line of the log says where the settings came from and which are still unset.
    const QStringList lines = logLines();
    QVERIFY(!lines.isEmpty());
    QVERIFY2(lines.first().contains(u"settings from "_s + m_folder.filePath(u"vendrel.conf"_s)),
             qPrintable(lines.first()));
    for (const char *unset : { "primarySource", "secondarySource", "remoteControlHosts" })
        QVERIFY2(lines.first().contains(QLatin1StringView(unset)), qPrintable(lines.first()));
    QVERIFY2(lines.first().contains(u"127.0.0.1"_s), qPrintable(lines.first()));
    // The log also goes to standard error (each copy with its own time).
    const QString firstMessage = lines.first().section(u"] "_s, 1);
    QTRY_VERIFY_WITH_TIMEOUT(QString::fromUtf8(m_controller->errors()).contains(firstMessage),
                             kStartTimeoutMs);

    // The fixture's first status request carries its saved placement, and pattern a follows.
    QTRY_VERIFY2_WITH_TIMEOUT(!m_simulator->records(u"placement"_s).isEmpty(),
                              m_simulator->errorTail(), kStartTimeoutMs);
    const QJsonObject placement = m_simulator->records(u"placement"_s).first();
    QCOMPARE(placement.value(u"x"_s).toInt(), kSavedPosition.x());
    QCOMPARE(placement.value(u"y"_s).toInt(), kSavedPosition.y());
    QTRY_VERIFY2_WITH_TIMEOUT(simulatorTotal(u"frames"_s) > 30, m_controller->errorTail(),
                              kStartTimeoutMs);
    for (const QJsonObject &second : m_simulator->records(u"second"_s))
        QCOMPARE(E2e::perFixture(second, 0, u"mismatches"_s), 0);
    QTRY_VERIFY_WITH_TIMEOUT(QString::fromUtf8(m_controller->errors()).contains(u"MASTER"_s),
                             kStartTimeoutMs);

    // The backend thread pings the watchdog.
    QTRY_VERIFY_WITH_TIMEOUT(notifications("WATCHDOG=1") >= 3, kStartTimeoutMs);
}

void tst_Headless::metricsMatchTheNetwork()
{
    QProcess check;
    check.start(u"python3"_s, { u"-c"_s, u"import prometheus_client"_s });
    if (!check.waitForFinished(30000) || check.exitCode() != 0)
        QSKIP("python3 with the Prometheus client library (python3-prometheus-client) is missing");

    // The round trip is measured and reported about once a second.
    QJsonObject result;
    const qint64 framesBefore = simulatorTotal(u"frames"_s);
    QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                const QByteArray output = runInController(
                        { QStringLiteral(METRICS_PROBE_PATH),
                          u"http://127.0.0.1:%1"_s.arg(kHttpPort) });
                if (output.isNull())
                    return false;
                result = QJsonDocument::fromJson(output).object();
                const QJsonObject families = result.value(u"families").toObject();
                return value(families, u"vendrel_fixture_status_round_trip_seconds_count"_s,
                             { { u"fixture"_s, hexId(kFixtureId) } })
                        > 0;
            }(),
            kStartTimeoutMs);

    QCOMPARE(result.value(u"state").toObject().value(u"role").toString(), u"Master"_s);
    QVERIFY2(result.value(u"contentType").toString().startsWith(u"text/plain; version=0.0.4"_s),
             qPrintable(result.value(u"contentType").toString()));

    const QJsonObject families = result.value(u"families").toObject();
    const QMap<QString, QString> types {
        { u"vendrel_role"_s, u"gauge"_s },
        { u"vendrel_own_id"_s, u"gauge"_s },
        { u"vendrel_master_id"_s, u"gauge"_s },
        { u"vendrel_peers"_s, u"gauge"_s },
        { u"vendrel_input_frames_received"_s, u"counter"_s },
        { u"vendrel_input_frames_sent"_s, u"counter"_s },
        { u"vendrel_fixtures_known"_s, u"gauge"_s },
        { u"vendrel_fixtures_online"_s, u"gauge"_s },
        { u"vendrel_fixtures_offline"_s, u"gauge"_s },
        { u"vendrel_datagrams_written"_s, u"counter"_s },
        { u"vendrel_datagrams_failed"_s, u"counter"_s },
        { u"vendrel_receive_queue_dropped"_s, u"counter"_s },
        { u"vendrel_fixture_status_round_trip_seconds"_s, u"histogram"_s },
        { u"vendrel_fixture_status_requests"_s, u"counter"_s },
        { u"vendrel_fixture_status_requests_unanswered"_s, u"counter"_s },
        { u"vendrel_output_blackout"_s, u"gauge"_s },
        { u"vendrel_output_blackout_level"_s, u"gauge"_s },
        { u"vendrel_output_intensity"_s, u"gauge"_s },
        { u"vendrel_output_intensity_level"_s, u"gauge"_s },
        { u"vendrel_output_freeze"_s, u"gauge"_s },
        { u"vendrel_output_test_pattern"_s, u"gauge"_s },
        { u"vendrel_fixture_overrides"_s, u"gauge"_s },
        { u"process_cpu_seconds"_s, u"counter"_s },
        { u"process_resident_memory_bytes"_s, u"gauge"_s },
    };
    QCOMPARE(families.keys(), QStringList(types.keys()));
    for (auto type = types.cbegin(); type != types.cend(); ++type)
        QCOMPARE(families.value(type.key()).toObject().value(u"type").toString(), type.value());

    // What the test network saw: this controller is master with the lowest (only) id, one
    // fixture is on the segment and one of the layout is not, the video reached the fixture.
    QCOMPARE(value(families, u"vendrel_role"_s, { { u"role"_s, u"Master"_s } }), 1.0);
    QCOMPARE(value(families, u"vendrel_role"_s, { { u"role"_s, u"HotBackup"_s } }), 0.0);
    QCOMPARE(value(families, u"vendrel_master_id"_s), value(families, u"vendrel_own_id"_s));
    QVERIFY(value(families, u"vendrel_own_id"_s) > 0);
    QCOMPARE(value(families, u"vendrel_peers"_s), 0.0);
    QCOMPARE(value(families, u"vendrel_fixtures_known"_s), 2.0);
    QCOMPARE(value(families, u"vendrel_fixtures_online"_s), 1.0);
    QCOMPARE(value(families, u"vendrel_fixtures_offline"_s), 1.0);
    const QJsonObject input { { u"input"_s, u"0"_s } };
    const double sent = value(families, u"vendrel_input_frames_sent_total"_s, input);
    QVERIFY2(sent >= double(framesBefore), qPrintable(QString::number(sent)));
    QVERIFY(value(families, u"vendrel_input_frames_received_total"_s, input) >= sent);
    // One datagram per fixture and frame, so at least as many as the fixture counted.
    QVERIFY(value(families, u"vendrel_datagrams_written_total"_s) >= double(framesBefore));
    QCOMPARE(value(families, u"vendrel_datagrams_failed_total"_s,
                   { { u"reason"_s, u"error"_s } }),
             0.0);
    QCOMPARE(value(families, u"vendrel_receive_queue_dropped_total"_s,
                   { { u"lane"_s, u"fixture"_s } }),
             0.0);
    QCOMPARE(value(families, u"vendrel_output_test_pattern"_s, { { u"pattern"_s, u"off"_s } }),
             1.0);
    QCOMPARE(value(families, u"vendrel_output_blackout"_s), 0.0);
    QCOMPARE(value(families, u"vendrel_output_intensity"_s), 1.0);
    QCOMPARE(value(families, u"vendrel_fixture_overrides"_s, { { u"override"_s, u"muted"_s } }),
             0.0);
    QVERIFY(value(families, u"process_cpu_seconds_total"_s) > 0);
    QVERIFY(value(families, u"process_resident_memory_bytes"_s) > 1e6);

    // The fixture's round trips: cumulative buckets up to +Inf, which holds the count; a round
    // trip on one host is well under the last bound. Every sample answers a request the
    // fixture counted.
    const QString fixture = hexId(kFixtureId);
    double previous = 0;
    int buckets = 0;
    for (const QJsonObject &sample :
         samples(families, u"vendrel_fixture_status_round_trip_seconds_bucket"_s)) {
        const QJsonObject labels = sample.value(u"labels").toObject();
        QCOMPARE(labels.value(u"fixture").toString(), fixture);
        QVERIFY(sample.value(u"value").toDouble() >= previous);
        previous = sample.value(u"value").toDouble();
        ++buckets;
    }
    QCOMPARE(buckets, 11);
    const QJsonObject fixtureLabel { { u"fixture"_s, fixture } };
    const double count =
            value(families, u"vendrel_fixture_status_round_trip_seconds_count"_s, fixtureLabel);
    QCOMPARE(previous, count);
    QCOMPARE(value(families, u"vendrel_fixture_status_round_trip_seconds_bucket"_s,
                   { { u"fixture"_s, fixture }, { u"le"_s, u"0.5"_s } }),
             count);
    const double sum =
            value(families, u"vendrel_fixture_status_round_trip_seconds_sum"_s, fixtureLabel);
    QVERIFY(sum > 0 && sum < count * 0.5);
    const double requests =
            value(families, u"vendrel_fixture_status_requests_total"_s, fixtureLabel);
    QVERIFY(requests >= count);
}

QByteArray tst_Headless::runInController(const QStringList &arguments)
{
    std::unique_ptr<QProcess> process = m_network->start(u"ctl"_s, u"python3"_s, arguments);
    // Waiting with the event loop running: the controller's standard error is read meanwhile,
    // so that it never blocks on a full pipe.
    if (!process
        || !QTest::qWaitFor([&process] { return process->state() == QProcess::NotRunning; },
                            30000)
        || process->exitStatus() != QProcess::NormalExit || process->exitCode() != 0) {
        qInfo() << (process ? process->readAllStandardError() : QByteArray());
        return {};
    }
    return process->readAllStandardOutput();
}

// The front of house sets the secondary source and the loss output over HTTP: the library takes
// the source at once, and the settings file keeps both.
void tst_Headless::setUpOverHttp()
{
    const QString url = u"http://127.0.0.1:%1/api/v1/settings"_s.arg(kHttpPort);
    const QString put = u"import sys, urllib.request\n"
                        u"request = urllib.request.Request(sys.argv[1], data=sys.argv[2].encode(),"
                        u" method='PUT')\n"
                        u"print(urllib.request.urlopen(request, timeout=10).read().decode())"_s;
    const QByteArray answer = runInController(
            { u"-c"_s, put, url,
              u"{\"secondarySource\": \"%1\", \"videoLossOutput\": \"test\"}"_s.arg(
                      E2e::staticB().name) });
    QVERIFY(!answer.isNull());
    const QJsonObject answered = QJsonDocument::fromJson(answer).object();
    QCOMPARE(answered.value(u"secondarySource").toString(), E2e::staticB().name);
    QCOMPARE(answered.value(u"videoLossOutput").toString(), u"test"_s);

    const QString get = u"import sys, urllib.request\n"
                        u"print(urllib.request.urlopen(sys.argv[1], timeout=10).read().decode())"_s;
    const QString stateUrl = u"http://127.0.0.1:%1/api/v1/state"_s.arg(kHttpPort);
    QTRY_COMPARE_WITH_TIMEOUT(QJsonDocument::fromJson(runInController({ u"-c"_s, get, stateUrl }))
                                      .object()
                                      .value(u"sources")
                                      .toObject()
                                      .value(u"secondary")
                                      .toObject()
                                      .value(u"name")
                                      .toString(),
                              E2e::staticB().name, kStartTimeoutMs);
    QFile settings(m_folder.filePath(u"vendrel.conf"_s));
    QVERIFY(settings.open(QIODevice::ReadOnly));
    const QByteArray stored = settings.readAll();
    QVERIFY(stored.contains("secondarySource=VENDREL-TEST.local (Static B)"));
    QVERIFY(stored.contains("videoLossOutput=test"));
}

void tst_Headless::sigtermEndsInOrder()
{
    m_controller->process().terminate();
    QVERIFY2(m_controller->process().waitForFinished(20000), m_controller->errorTail());
    m_controller->drain();
    const QString errors = QString::fromUtf8(m_controller->errorTail());
    QVERIFY2(!errors.contains(u"Sanitizer"_s), qPrintable(errors));
    QCOMPARE(m_controller->process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_controller->process().exitCode(), 0);
    QCOMPARE(notifications("STOPPING=1"), 1);
    QVERIFY2(logLines().constLast().contains(u"stopped with exit code 0"_s),
             qPrintable(logLines().constLast()));
}

QTEST_GUILESS_MAIN(tst_Headless)

#include "tst_headless.moc"
