/*
 * Runs a set of simulated fixtures and reports what they receive as lines on standard output.
 * start() puts the addresses on the interface, opens one endpoint per fixture and then starts the
 * clock and the timers; from there summary ticks, endpoint signals and commands each lead to a
 * line. A Record gathers the fields of such a line, which comes out as text or JSON depending on
 * the configuration. The endpoints keep running totals, and the per-second line is their
 * difference from the copies in m_previous. stop() ends the timers, prints the totals and takes
 * the added addresses off before it emits finished.
 */
#include "simulator.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QNetworkInterface>
#include <QProcess>
#include <QTimer>

#include <algorithm>
#include <cstdio>

#include "fixtureendpoint.h"
#include "simoptions.h"

using namespace Qt::StringLiterals;

Q_STATIC_LOGGING_CATEGORY(lcSimulator, "fixturesim.simulator")

namespace {

constexpr int kPresenceIntervalMs = 1000;
constexpr int kSummaryIntervalMs = 1000;

// Pads to 16 hex digits, so 255 gives 0x00000000000000ff. As text the id keeps all 64 bits even
// for a JSON reader that holds numbers as doubles.
QString hexId(quint64 id)
{
    return u"0x%1"_s.arg(id, 16, 16, QChar(u'0'));
}

FixtureStats difference(const FixtureStats &now, const FixtureStats &before)
{
    // Starting from a copy of now means that a member not listed in kFixtureCounters keeps its
    // current value instead of being subtracted.
    FixtureStats d = now;
    for (const auto &[name, member] : kFixtureCounters)
        d.*member -= before.*member;
    return d;
}

void accumulate(FixtureStats &sum, const FixtureStats &add)
{
    // Adds the listed counters only; the other members of sum stay as they were.
    for (const auto &[name, member] : kFixtureCounters)
        sum.*member += add.*member;
}

// A record as one line: "key=value key=value" or a JSON object. Values keep their order.
class Record
{
public:
    explicit Record(const QString &type) : m_type(type) { }

    // The -1 marks a value that toText must not format with decimals.
    void add(const QString &key, const QJsonValue &value) { m_fields.append({key, value, -1}); }
    /// A real number: with the given decimals in text, full precision in JSON.
    void addReal(const QString &key, double value, int decimals = 1)
    {
        m_fields.append({key, value, decimals});
    }
    void addCounters(const FixtureStats &stats)
    {
        // The cast selects QJsonValue's 64-bit integer constructor; an unsigned 64-bit argument
        // would be ambiguous.
        for (const auto &[name, member] : kFixtureCounters)
            add(QString::fromLatin1(name), qint64(stats.*member));
    }

    QJsonObject toJson() const
    {
        // QJsonObject sorts its keys, so insertion order shows in the text form only. A key added
        // twice appears once here, with the last value, but twice in the text.
        QJsonObject object {{u"type"_s, m_type}};
        for (const Field &field : m_fields)
            object.insert(field.key, field.value);
        return object;
    }

    QString toJsonLine() const
    {
        return QString::fromUtf8(QJsonDocument(toJson()).toJson(QJsonDocument::Compact));
    }

    /// The type word, then key=value pairs.
    QString toText() const
    {
        QStringList parts {m_type};
        for (const Field &field : m_fields) {
            QString text;
            // Decimals are tested first because isDouble() is true for integers as well. With one
            // decimal 29.97 prints as 30.0, while a counter of 30 prints as 30.
            if (field.decimals >= 0)
                text = QString::number(field.value.toDouble(), 'f', field.decimals);
            else if (field.value.isDouble())
                text = QString::number(field.value.toInteger());
            else if (field.value.isBool())
                text = field.value.toBool() ? u"on"_s : u"off"_s;
            else
                text = field.value.toString();
            parts.append(field.key + u'=' + text);
        }
        return parts.join(u' ');
    }

private:
    struct Field
    {
        QString key;
        QJsonValue value;
        int decimals; ///< -1: not a real number
    };

    QString m_type;
    QList<Field> m_fields;
};

} // namespace

Simulator::Simulator(const SimConfig &config, QObject *parent)
    : QObject(parent)
    , m_config(config)
    , m_presenceTimer(new QTimer(this))
    , m_summaryTimer(new QTimer(this))
    , m_out(stdout)
{
    // The timers are only configured here; start() sets them going once the endpoints are open.
    m_presenceTimer->setInterval(kPresenceIntervalMs);
    m_summaryTimer->setInterval(kSummaryIntervalMs);
    // The default coarse timer may be off by 5 percent, about 50 ms at this interval.
    m_summaryTimer->setTimerType(Qt::PreciseTimer);
    connect(m_presenceTimer, &QTimer::timeout, this, &Simulator::sendPresence);
    connect(m_summaryTimer, &QTimer::timeout, this, &Simulator::printSecond);
}

bool Simulator::start(QString *error)
{
    // Stays an invalid interface when no name is configured.
    QNetworkInterface interface;
    if (!m_config.interfaceName.isEmpty())
        interface = QNetworkInterface::interfaceFromName(m_config.interfaceName);

    // Addresses go on before the endpoints open, since a socket can normally bind only to an
    // address the host already has. The /32 prefix adds the single host address without a route to
    // a wider subnet.
    if (m_config.addAddresses) {
        for (const SimFixture &fixture : m_config.fixtures) {
            const QString address = fixture.address.toString() + u"/32"_s;
            // Arguments go to ip directly, no shell; both were validated as an IPv4 address
            // and an existing interface name.
            QProcess ip;
            ip.start(u"ip"_s, {u"addr"_s, u"add"_s, address, u"dev"_s, m_config.interfaceName});
            ip.waitForFinished();
            const QByteArray output = ip.readAllStandardError();
            // Only addresses added by this run are remembered. One that was already there ("File
            // exists") is accepted but not recorded, so it survives removeAddedAddresses().
            if (ip.exitStatus() == QProcess::NormalExit && ip.exitCode() == 0) {
                m_addedAddresses.append(address);
            } else if (!output.contains("File exists")) {
                *error = u"ip addr add %1 dev %2 failed: %3"_s.arg(address, m_config.interfaceName,
                    ip.error() == QProcess::FailedToStart
                        ? ip.errorString()
                        : QString::fromLocal8Bit(output).trimmed());
                removeAddedAddresses();
                return false;
            }
        }
    }

    FixtureEndpoint::Settings settings;
    settings.dataPort = m_config.dataPort;
    settings.statusPort = m_config.statusPort;
    settings.statusDelayMs = m_config.statusDelayMs;
    if (m_config.presence)
        settings.multicastInterface = interface;
    settings.presenceVersion = m_config.presenceVersion;
    settings.check = m_config.check;
    // Pixels are only needed for snapshots, and those are written only when a directory is
    // configured.
    settings.keepPixels = !m_config.snapshotDir.isEmpty();
    for (int i = 0; i < m_config.fixtures.size(); ++i) {
        auto *endpoint = new FixtureEndpoint(i, m_config.fixtures.at(i), settings, this);
        // The position in the fixture list is the index used everywhere: in the mute sets, the
        // commands, the signals and the printed records.
        endpoint->setStatusMuted(m_config.muteStatus.contains(i));
        endpoint->setPresenceMuted(m_config.mutePresence.contains(i));
        connect(endpoint, &FixtureEndpoint::senderChanged, this, &Simulator::printSenderChange);
        connect(endpoint, &FixtureEndpoint::placementRequested, this,
            &Simulator::printPlacementRequest);
        // Appended before open(), so that a failure also deletes the endpoint that failed. The
        // endpoints go before the addresses they were opened for are removed.
        m_endpoints.append(endpoint);
        if (!endpoint->open(error)) {
            qDeleteAll(m_endpoints);
            m_endpoints.clear();
            removeAddedAddresses();
            return false;
        }
    }
    // One zeroed entry per endpoint: printSecond() indexes both lists together, and its first line
    // counts from zero.
    m_previous = QList<FixtureStats>(m_endpoints.size());

    Record record(u"start"_s);
    record.add(u"fixtures"_s, qint64(m_endpoints.size()));
    record.add(u"interface"_s, m_config.interfaceName.isEmpty() ? u"-"_s : m_config.interfaceName);
    record.add(u"presence"_s, m_config.presence);
    record.add(u"data_port"_s, m_config.dataPort);
    record.add(u"status_port"_s, m_config.statusPort);
    printLine(m_config.json ? record.toJsonLine() : record.toText());

    // elapsed() has no meaning before start(), so the clock must run before the timer whose slot
    // reads it.
    m_clock.start();
    if (m_config.presence) {
        // The first presence goes out at once instead of one interval later.
        sendPresence();
        m_presenceTimer->start();
    }
    m_summaryTimer->start();
    // A duration of 2 gives 2000 ms; zero or less arms no timer, and the run lasts until stop() is
    // called some other way.
    if (m_config.durationSeconds > 0)
        QTimer::singleShot(qint64(m_config.durationSeconds * 1000), this, &Simulator::stop);
    return true;
}

void Simulator::stop()
{
    // Both the duration timer and the quit command can lead here, so the flag keeps the summary
    // and finished to one time.
    if (m_stopped)
        return;
    m_stopped = true;
    // With the timers stopped first, no per-second line can follow the final summary.
    m_presenceTimer->stop();
    m_summaryTimer->stop();
    printFinal();
    // Only a failure here turns the exit code to 1; one during a snapshot command is reported in
    // its acknowledgement alone.
    if (!m_config.snapshotDir.isEmpty() && !writeSnapshots())
        m_failed = true;
    removeAddedAddresses();
    emit finished(m_failed ? 1 : 0);
}

void Simulator::handleCommand(const QString &line)
{
    const QStringList words = line.simplified().split(u' ', Qt::SkipEmptyParts);
    // value(0) gives an empty string for a blank line where at(0) would assert; such a line ends
    // up as an unknown command.
    const QString verb = words.value(0);
    QString problem;
    // The word count is part of each match, so "quit now" is an unknown command and does not end
    // the run.
    if (verb == u"quit" && words.size() == 1) {
        // Acknowledged below, before the final summary.
    } else if (verb == u"snapshot" && words.size() == 1) {
        if (m_config.snapshotDir.isEmpty())
            problem = u"no --snapshot-dir"_s;
        else if (!writeSnapshots())
            problem = u"not every snapshot was written"_s;
    } else if ((verb == u"mute-status" || verb == u"unmute-status" || verb == u"mute-presence"
                   || verb == u"unmute-presence")
        && words.size() == 2) {
        // An unset optional means a list that could not be parsed, which differs from a valid but
        // empty set, as "all" gives with no endpoints.
        std::optional<QSet<int>> indices;
        if (words.at(1) == u"all") {
            indices.emplace();
            for (int i = 0; i < m_endpoints.size(); ++i)
                indices->insert(i);
        } else {
            indices = SimOptions::parseIndexList(words.at(1), int(m_endpoints.size()));
        }
        if (!indices) {
            problem = u"bad fixture list"_s;
        } else {
            // The verb's two ends choose the action: "unmute-presence 2" does not start with
            // "mute" and does not end with "status", so it calls setPresenceMuted(false) on
            // endpoint 2.
            const bool mute = verb.startsWith(u"mute");
            for (int index : *indices) {
                if (verb.endsWith(u"status"))
                    m_endpoints.at(index)->setStatusMuted(mute);
                else
                    m_endpoints.at(index)->setPresenceMuted(mute);
            }
        }
    } else {
        problem = u"unknown command"_s;
    }

    if (m_config.json) {
        Record record(u"command"_s);
        record.add(u"ok"_s, problem.isEmpty());
        record.add(u"command"_s, line.simplified());
        if (!problem.isEmpty())
            record.add(u"error"_s, problem);
        printLine(record.toJsonLine());
    } else {
        printLine(problem.isEmpty() ? u"command ok: "_s + line.simplified()
                                    : u"command error: "_s + line.simplified() + u": "_s + problem);
    }
    // Comes after the acknowledgement because stop() prints the final summary itself.
    if (verb == u"quit" && problem.isEmpty())
        stop();
}

void Simulator::sendPresence()
{
    // Muted endpoints are called too; this loop does not filter them.
    for (FixtureEndpoint *endpoint : std::as_const(m_endpoints))
        endpoint->sendPresence();
}

void Simulator::printSenderChange(int index, quint64 previous, quint64 current, qint64 gapMs)
{
    Record record(u"sender"_s);
    // Three decimals keep the millisecond: 12345 ms prints as 12.345.
    record.addReal(u"t"_s, m_clock.elapsed() / 1000.0, 3);
    record.add(u"index"_s, index);
    record.add(u"sender"_s, hexId(current));
    record.add(u"previous"_s, hexId(previous));
    record.add(u"gap_ms"_s, gapMs);
    printLine(m_config.json ? record.toJsonLine() : record.toText());
}

void Simulator::printPlacementRequest(int index, quint16 x, quint16 y, quint16 rotationCode)
{
    Record record(u"placement"_s);
    record.addReal(u"t"_s, m_clock.elapsed() / 1000.0, 3);
    record.add(u"index"_s, index);
    record.add(u"x"_s, x);
    record.add(u"y"_s, y);
    // The code is printed as received, not converted to degrees.
    record.add(u"rotation_code"_s, rotationCode);
    printLine(m_config.json ? record.toJsonLine() : record.toText());
}

void Simulator::printSecond()
{
    const qint64 nowMs = m_clock.elapsed();
    // Rates use the time that really passed, so a late tick does not inflate them: 60 frames in
    // 1020 ms are 58.8 fps. The minimum of 1 ms avoids a division by zero.
    const double seconds = std::max<qint64>(nowMs - m_lastSummaryMs, 1) / 1000.0;
    m_lastSummaryMs = nowMs;

    FixtureStats interval;
    quint64 mismatchesTotal = 0;
    // A start value above any real rate lets the first fixture set the minimum; without fixtures
    // it must be 0, as nothing would replace it.
    double minimumFps = m_endpoints.isEmpty() ? 0 : 1e18;
    QJsonArray perFixture;
    for (qsizetype i = 0; i < m_endpoints.size(); ++i) {
        const FixtureStats &now = m_endpoints.at(i)->stats();
        // The difference has to be taken before m_previous is overwritten with the current totals.
        const FixtureStats delta = difference(now, m_previous.at(i));
        m_previous[i] = now;
        accumulate(interval, delta);
        // Sums totals since the start, unlike the counters in interval, which cover only the time
        // since the last line.
        mismatchesTotal += now.mismatches;
        minimumFps = std::min(minimumFps, delta.frames / seconds);
        if (m_config.json) {
            perFixture.append(QJsonObject {{u"index"_s, qint64(i)},
                {u"frames"_s, qint64(delta.frames)}, {u"mismatches"_s, qint64(delta.mismatches)},
                {u"frames_b"_s, qint64(delta.framesB)},
                {u"status_requests"_s, qint64(delta.statusRequests)},
                {u"status_sent"_s, qint64(delta.statusSent)},
                {u"sequence"_s, now.lastEchoedSequence}, {u"sender"_s, hexId(now.lastSender)}});
        }
    }

    Record record(u"second"_s);
    // Rounded before it is stored because JSON ignores the decimals setting: 12345 ms becomes 12.3
    // in both forms.
    record.addReal(u"t"_s, std::round(nowMs / 100.0) / 10.0);
    record.add(u"fixtures"_s, qint64(m_endpoints.size()));
    // The mean rate per fixture: 120 frames in one second over 4 fixtures give 30.
    record.addReal(
        u"fps"_s, m_endpoints.isEmpty() ? 0.0 : interval.frames / seconds / m_endpoints.size());
    record.addReal(u"fps_min"_s, minimumFps);
    record.addCounters(interval);
    record.add(u"mismatches_total"_s, qint64(mismatchesTotal));
    if (m_config.json) {
        QJsonObject object = record.toJson();
        object.insert(u"per_fixture"_s, perFixture);
        printLine(QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)));
    } else {
        printLine(record.toText());
    }
}

void Simulator::printFinal()
{
    // Covers the whole run, including what arrived after the last per-second line.
    const double seconds = std::max<qint64>(m_clock.elapsed(), 1) / 1000.0;
    FixtureStats total;
    for (const FixtureEndpoint *endpoint : std::as_const(m_endpoints))
        accumulate(total, endpoint->stats());

    Record record(u"final"_s);
    record.addReal(u"t"_s, std::round(seconds * 10.0) / 10.0);
    record.add(u"fixtures"_s, qint64(m_endpoints.size()));
    record.addReal(
        u"fps"_s, m_endpoints.isEmpty() ? 0.0 : total.frames / seconds / m_endpoints.size());
    record.addCounters(total);

    // Built once for both formats: text prints each as its own line after the totals, JSON folds
    // them into per_fixture.
    QList<Record> fixtures;
    for (const FixtureEndpoint *endpoint : std::as_const(m_endpoints)) {
        Record fixture(u"fixture"_s);
        fixture.add(u"index"_s, endpoint->index());
        fixture.add(u"id"_s, hexId(endpoint->fixture().id));
        fixture.add(u"address"_s, endpoint->fixture().address.toString());
        fixture.addCounters(endpoint->stats());
        fixture.add(u"sequence"_s, endpoint->stats().lastEchoedSequence);
        fixture.add(u"sender"_s, hexId(endpoint->stats().lastSender));
        fixtures.append(fixture);
    }

    if (m_config.json) {
        QJsonObject object = record.toJson();
        QJsonArray perFixture;
        for (const Record &fixture : std::as_const(fixtures)) {
            QJsonObject item = fixture.toJson();
            // Inside the array the type word would say the same for every item.
            item.remove(u"type"_s);
            perFixture.append(item);
        }
        object.insert(u"per_fixture"_s, perFixture);
        printLine(QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)));
        return;
    }
    printLine(record.toText());
    for (const Record &fixture : std::as_const(fixtures))
        printLine(fixture.toText());
}

// Carries on after a failed fixture and returns false if any failed. A fixture without frames is
// skipped and does not count as a failure. Messages go to standard error, keeping standard output
// to the records.
bool Simulator::writeSnapshots()
{
    if (!QDir().mkpath(m_config.snapshotDir)) {
        std::fprintf(stderr, "tezfixturesim: cannot create %s\n", qPrintable(m_config.snapshotDir));
        return false;
    }
    bool ok = true;
    const QDir dir(m_config.snapshotDir);
    for (const FixtureEndpoint *endpoint : std::as_const(m_endpoints)) {
        if (endpoint->stats().frames == 0)
            continue;
        // Named by index and id only: fixture names are free text and stay out of paths.
        const QString path
            = dir.filePath(u"fixture-%1-%2.png"_s.arg(endpoint->index(), 3, 10, QChar(u'0'))
                               .arg(hexId(endpoint->fixture().id)));
        QString error;
        if (!endpoint->writeSnapshot(path, &error)) {
            std::fprintf(stderr, "tezfixturesim: %s\n", qPrintable(error));
            ok = false;
        }
    }
    return ok;
}

void Simulator::removeAddedAddresses()
{
    for (const QString &address : std::as_const(m_addedAddresses)) {
        // execute() waits for ip to end and returns a negative code if it could not run. A failure
        // is logged and the loop goes on to the next address.
        const int code = QProcess::execute(
            u"ip"_s, {u"addr"_s, u"del"_s, address, u"dev"_s, m_config.interfaceName});
        if (code != 0)
            qCWarning(lcSimulator)
                << "could not remove address" << address << "from" << m_config.interfaceName;
    }
    // Emptied so that a second call removes nothing twice.
    m_addedAddresses.clear();
}

void Simulator::printLine(const QString &text)
{
    // Qt::endl also flushes, so a program reading through a pipe gets each line as it is printed.
    m_out << text << Qt::endl;
}
