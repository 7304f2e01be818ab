#include "peerprocess.h"

#include <QProcess>

#include <chrono>

#include <support/testnetwork.h>

using namespace Qt::StringLiterals;

PeerProcess::PeerProcess(TestSupport::TestNetwork &network, const QString &host,
                         const QString &program)
    : m_process(network.start(host, program, { u"eth0"_s }))
{
    if (!m_process)
        m_process = std::make_unique<QProcess>(); // never started: no such host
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
    // tezpeerhost prints the same clock.
    return std::chrono::duration_cast<std::chrono::microseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
}

void PeerProcess::readLines()
{
    m_pending += m_process->readAllStandardOutput();
    qsizetype newline;
    while ((newline = m_pending.indexOf('\n')) >= 0) {
        const QStringList fields = QString::fromUtf8(m_pending.first(newline)).split(u' ');
        m_pending.remove(0, newline + 1);
        if (fields.size() >= 2)
            m_lines.append({ fields.at(0).toLongLong(), fields.at(1), fields.value(2) });
    }
}

namespace {

bool nft(TestSupport::TestNetwork &network, const QString &host, const QString &commands)
{
    const std::unique_ptr<QProcess> process = network.start(host, u"nft"_s, { commands });
    return process && process->waitForFinished(10000) && process->exitStatus() == QProcess::NormalExit
            && process->exitCode() == 0;
}

} // namespace

bool partitionPeerTraffic(TestSupport::TestNetwork &network, const QString &host)
{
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
