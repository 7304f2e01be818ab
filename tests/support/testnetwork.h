#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

class QProcess;

namespace TestSupport {

/// One interface of a test host: a veth whose other end is plugged into the bridge of its
/// segment. The first interface of a host carries the host's default route, so unicast and
/// multicast without a chosen interface leave through it.
struct TestInterface
{
    QString host; ///< the host (network namespace) it belongs to; made on first mention
    QString name = QStringLiteral("eth0"); ///< name inside the host, at most 15 characters
    QString address; ///< IPv4 with prefix length, "198.18.0.1/24"; empty for none
    QString mac; ///< "02:00:00:00:00:01"; empty lets the system choose
    QString segment = QStringLiteral("lan0"); ///< the bridge it is plugged into
};

/// A throw-away network of namespaces for tests: hosts (one network namespace each) with veth
/// interfaces on bridges, and the bridges in a namespace of their own, so nothing reaches the
/// machine's interfaces and nothing is made in the namespace the test started in.
///
/// The namespaces have no names in the file system: this object holds them by descriptor, so
/// they vanish when it is destroyed or the process ends in any way, SIGKILL included. Processes
/// started inside them are killed when the starting thread ends. Several test processes can run
/// at once; their networks never meet. Needs Linux, root and iproute2's ip.
///
/// Code of the test process reaches a host by entering its namespace: enter() moves the
/// calling thread there for good (threads it starts afterwards are born there), a Scope moves
/// it there for a while. Sockets stay in the namespace in which they were made.
class TestNetwork
{
public:
    TestNetwork();
    ~TestNetwork();
    TestNetwork(const TestNetwork &) = delete;
    TestNetwork &operator=(const TestNetwork &) = delete;

    /// Why test networks cannot be built here, or empty when they can.
    static QString unsupportedReason();

    /// Makes the hosts, segments and interfaces; false with errorString() on failure. May be
    /// called again to add interfaces.
    [[nodiscard]] bool build(const QList<TestInterface> &interfaces);
    [[nodiscard]] QString errorString() const { return m_error; }

    [[nodiscard]] QStringList hosts() const { return m_hosts.keys(); }

    /// Runs `ip <arguments>` inside the host (for example "-6 addr add ..."); false with
    /// errorString() when it fails.
    [[nodiscard]] bool ip(const QString &host, const QStringList &arguments);

    /// Moves the calling thread into the host's namespace, for good.
    [[nodiscard]] bool enter(const QString &host);

    /// Starts a program inside the host; it is killed if the starting thread ends first.
    [[nodiscard]] std::unique_ptr<QProcess> start(const QString &host, const QString &program,
                                                  const QStringList &arguments);

    /// A path that opens the host's namespace while this object lives (for setns() or
    /// `nsenter --net=<path>`).
    [[nodiscard]] QString namespacePath(const QString &host) const;

    /// Moves the calling thread into a host's namespace and back when it ends.
    class Scope
    {
    public:
        Scope(TestNetwork &network, const QString &host);
        ~Scope();
        Scope(const Scope &) = delete;
        Scope &operator=(const Scope &) = delete;
        [[nodiscard]] bool isActive() const { return m_previous >= 0 && m_entered; }

    private:
        int m_previous = -1;
        bool m_entered = false;
    };

private:
    int hostFd(const QString &host);
    [[nodiscard]] bool runIp(int namespaceFd, const QStringList &commands);

    QHash<QString, int> m_hosts; // host name -> namespace descriptor
    int m_hub = -1; // the bridges' namespace
    QStringList m_segments;
    QHash<QString, int> m_interfaceCount; // per host
    int m_ports = 0;
    QString m_error;
};

} // namespace TestSupport

/// Skips the current test when test networks cannot be built here (not root, not Linux).
#define TEZ_REQUIRE_TEST_NETWORK()                                                                 \
    do {                                                                                           \
        if (const QString reason = TestSupport::TestNetwork::unsupportedReason();                  \
            !reason.isEmpty())                                                                     \
            QSKIP(qPrintable(reason));                                                             \
    } while (false)
