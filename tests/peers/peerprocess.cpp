/*
 * Runs one controller process in a host of the test network and turns its JSON output into a
 * time-ordered list of events that tests query by kind, value and time. Output reaches readLines()
 * through QProcess signals, so the list grows only while the caller's event loop runs or a wait on
 * the process handles its output. Two free functions cut and restore the peer traffic of a host
 * with nft.
 */
#include "peerprocess.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <chrono>

#include <support/testnetwork.h>

using namespace Qt::StringLiterals;

PeerProcess::PeerProcess(TestSupport::TestNetwork &network, const QString &host,
                         const QString &program)
    : m_process(network.start(host, program, { u"--interface"_s, u"eth0"_s, u"--log-health"_s }))
{
    // The other methods use m_process without a null check, so an idle process stands in:
    // isRunning() is then false and kill() does nothing.
    if (!m_process)
        m_process = std::make_unique<QProcess>(); // never started: no such host
    // The process is its own context object, so the connections end with it. The lambdas hold
    // this, which is one reason the class can't be copied.
    QObject::connect(m_process.get(), &QProcess::readyReadStandardOutput, m_process.get(),
                     [this] { readLines(); });
    QObject::connect(m_process.get(), &QProcess::readyReadStandardError, m_process.get(),
                     [this] { m_errors += QString::fromUtf8(m_process->readAllStandardError()); });
}

PeerProcess::~PeerProcess()
{
    kill();
}

void PeerProcess::kill()
{
    if (m_process->state() != QProcess::NotRunning) {
        m_process->kill();
        // Waits until the process is gone, so isRunning() is false on return and the destructor
        // doesn't destroy a running QProcess.
        m_process->waitForFinished();
    }
}

bool PeerProcess::isRunning() const
{
    return m_process->state() == QProcess::Running;
}

qint64 PeerProcess::time(const QString &kind, const QString &value, qint64 after) const
{
    for (const Line &line : m_lines) {
        // Lines are kept in order of arrival, so the first match is the answer. Passing a now()
        // taken before an action as the lower bound leaves out older events.
        if (line.us >= after && line.kind == kind && (value.isEmpty() || line.value == value))
            return line.us;
    }
    return -1;
}

QStringList PeerProcess::values(const QString &kind, qint64 after) const
{
    QStringList result;
    for (const Line &line : m_lines) {
        if (line.us >= after && line.kind == kind)
            result.append(line.value);
    }
    return result;
}

QString PeerProcess::lastState() const
{
    const QStringList states = values(u"state"_s);
    return states.isEmpty() ? QString() : states.last();
}

qint64 PeerProcess::now()
{
    // The host prints the same clock.
    return std::chrono::duration_cast<std::chrono::microseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
}

namespace {

// "0x0000020000000a01" as the library's log lines print ids: "20000000a01".
QString plainHex(const QJsonValue &id)
{
    bool ok = false;
    // Drops the "0x" before parsing. Id 0 becomes "0", while a missing or malformed id gives an
    // empty string.
    const quint64 value = id.toString().mid(2).toULongLong(&ok, 16);
    return ok ? QString::number(value, 16) : QString();
}

} // namespace

// Turns the host's JSON records into the events the tests look for: "id" once, then "state",
// "master" and "peers" with the new value on every change of it, and "health".
void PeerProcess::readLines()
{
    m_pending += m_process->readAllStandardOutput();
    qsizetype newline;
    // A read can end in the middle of a record, so the rest stays in m_pending until its newline
    // comes. A line that isn't a JSON object yields an empty type and adds no event.
    while ((newline = m_pending.indexOf('\n')) >= 0) {
        const QJsonObject record = QJsonDocument::fromJson(m_pending.first(newline)).object();
        m_pending.remove(0, newline + 1);
        const qint64 us = record.value(u"t_us").toInteger();
        const QString type = record.value(u"type").toString();
        if (type == u"start") {
            m_lines.append({ us, u"id"_s, plainHex(record.value(u"peer_id")) });
        } else if (type == u"health") {
            m_lines.append({ us, u"health"_s, {} });
        } else if (type == u"peer") {
            const QString change = record.value(u"change").toString();
            // The value of "change" is also the key of the new value: a change of "peers" is read
            // from the field "peers".
            const QJsonValue value = record.value(change);
            if (change == u"state")
                m_lines.append({ us, change, value.toString() });
            else if (change == u"master")
                m_lines.append({ us, change, plainHex(value) });
            else if (change == u"peers")
                m_lines.append({ us, change, QString::number(value.toInteger()) });
        }
    }
}

namespace {

bool nft(TestSupport::TestNetwork &network, const QString &host, const QString &commands)
{
    // Blocks for at most ten seconds. An unknown host, a timeout, a crash and a non-zero exit code
    // all count as failure.
    const std::unique_ptr<QProcess> process = network.start(host, u"nft"_s, { commands });
    return process && process->waitForFinished(10000) && process->exitStatus() == QProcess::NormalExit
            && process->exitCode() == 0;
}

} // namespace

bool partitionPeerTraffic(TestSupport::TestNetwork &network, const QString &host)
{
    // Both chains accept by default, so only UDP to port 7000 is lost and the rest of the host's
    // traffic goes on. Keeping the rules in a table of their own lets healPeerTraffic() remove
    // them all with one command.
    return nft(network, host,
               u"add table inet partition; "
               "add chain inet partition in { type filter hook input priority 0; policy accept; }; "
               "add chain inet partition out { type filter hook output priority 0; policy accept; }; "
               "add rule inet partition in udp dport 7000 drop; "
               "add rule inet partition out udp dport 7000 drop"_s);
}

bool healPeerTraffic(TestSupport::TestNetwork &network, const QString &host)
{
    return nft(network, host, u"delete table inet partition"_s);
}
