#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

class QProcess;

namespace TestSupport {
class TestNetwork;
}

/// One tezhost controller inside a host of a test network, for tests and benchmarks: its
/// output lines are parsed as they come (while the caller's event loop runs). Killed on
/// destruction. Lives in the thread that made it.
class PeerProcess
{
public:
    /// One output line: "<us> <kind> [<value>]".
    struct Line
    {
        qint64 us = 0; ///< monotonic clock in microseconds, comparable between processes
        QString kind;
        QString value;
    };

    /// Starts program (tezhost) in the host with the interface "eth0", logging health packets.
    PeerProcess(TestSupport::TestNetwork &network, const QString &host, const QString &program);
    ~PeerProcess();
    PeerProcess(const PeerProcess &) = delete;
    PeerProcess &operator=(const PeerProcess &) = delete;

    /// SIGKILL: the controller stops between two packets, as at a power cut.
    void kill();

    [[nodiscard]] bool isRunning() const;
    /// Everything the controller wrote to standard error (its log) so far.
    [[nodiscard]] const QString &errors() const { return m_errors; }

    [[nodiscard]] bool has(const QString &kind, const QString &value = {}) const
    {
        return time(kind, value) >= 0;
    }
    /// The time of the first such line at or after the given time; -1 if there is none. An
    /// empty value matches any.
    [[nodiscard]] qint64 time(const QString &kind, const QString &value = {}, qint64 after = 0) const;
    /// The values of one kind of line at or after the given time, in order.
    [[nodiscard]] QStringList values(const QString &kind, qint64 after = 0) const;
    [[nodiscard]] QString lastState() const;

    /// The monotonic clock in microseconds, as the controllers print it.
    static qint64 now();

private:
    void readLines();

    std::unique_ptr<QProcess> m_process;
    QByteArray m_pending;
    QList<Line> m_lines;
    QString m_errors;
};

/// Drops the peer traffic (UDP port 7000) in and out of a host with an nftables rule inside its
/// namespace, and lifts it again; false if nft fails.
[[nodiscard]] bool partitionPeerTraffic(TestSupport::TestNetwork &network, const QString &host);
[[nodiscard]] bool healPeerTraffic(TestSupport::TestNetwork &network, const QString &host);
