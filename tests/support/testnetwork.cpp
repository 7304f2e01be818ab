/*
 * Builds test networks by running ip inside network namespaces that are held as open descriptors.
 * build() makes the hub namespace, then for each interface its bridge, host and veth pair, and
 * last plugs the hub's ends into the bridges; ip(), enter() and start() afterwards look hosts up
 * by name. runIp() and start() move just the child process into a namespace, while enter() and
 * Scope move the calling thread. A failing build(), ip() or enter() leaves its reason in m_error.
 */
#include "testnetwork.h"

#include <QProcess>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace TestSupport {

namespace {

// Searched once per process and remembered, even when nothing was found. The second search covers
// the sbin directories, which PATH often lacks.
QString ipProgram()
{
    static const QString path = [] {
        QString found = QStandardPaths::findExecutable(u"ip"_s);
        if (found.isEmpty()) {
            found = QStandardPaths::findExecutable(
                    u"ip"_s, { u"/usr/sbin"_s, u"/sbin"_s, u"/usr/bin"_s, u"/bin"_s });
        }
        return found;
    }();
    return path;
}

QString errnoText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// A new, empty network namespace held by a descriptor only. unshare() moves just the calling
// thread, so a short-lived thread makes it and the test's threads stay where they are.
int newNamespace(QString *error)
{
    int fd = -1;
    int failure = 0;
    std::thread([&fd, &failure] {
        if (::unshare(CLONE_NEWNET) != 0) {
            // errno belongs to each thread, so the value has to be carried out to the caller's
            // thread by hand.
            failure = errno;
            return;
        }
        // /proc/self would name the main thread's namespace, which unshare() did not change. The
        // open descriptor keeps the new namespace alive after this thread ends.
        fd = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            failure = errno;
    }).join();
    if (fd < 0 && error)
        *error = u"cannot create a network namespace: "_s
                + QString::fromLocal8Bit(std::strerror(failure));
    return fd;
}

int currentNamespace()
{
    return ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
}

} // namespace

TestNetwork::TestNetwork() = default;

TestNetwork::~TestNetwork()
{
    for (const int fd : std::as_const(m_hosts))
        ::close(fd);
    if (m_hub >= 0)
        ::close(m_hub);
}

QString TestNetwork::unsupportedReason()
{
#ifndef Q_OS_LINUX
    return u"Test networks need Linux network namespaces; skipped on this system"_s;
#else
    if (::geteuid() != 0)
        return u"Test networks need root (network namespaces); run the tests as root, as CI "
               u"does"_s;
    if (ipProgram().isEmpty())
        return u"Test networks need iproute2's ip, which is not installed"_s;
    // Root alone is not enough, as a container may still deny unshare(), so one namespace is made
    // and dropped as a trial. An empty error means it worked.
    static const QString probe = [] {
        QString error;
        const int fd = newNamespace(&error);
        if (fd >= 0)
            ::close(fd);
        return error;
    }();
    return probe;
#endif
}

QString TestNetwork::namespacePath(const QString &host) const
{
    const int fd = m_hosts.value(host, -1);
    if (fd < 0)
        return {};
    return u"/proc/%1/fd/%2"_s.arg(::getpid()).arg(fd);
}

int TestNetwork::hostFd(const QString &host)
{
    if (const auto it = m_hosts.constFind(host); it != m_hosts.constEnd())
        return *it;
    const int fd = newNamespace(&m_error);
    if (fd < 0)
        return -1;
    // Loopback starts out down in a new namespace. The host is recorded only once this has worked,
    // so a failure leaves no half-made host behind.
    if (!runIp(fd, { u"link set lo up"_s })) {
        ::close(fd);
        return -1;
    }
    m_hosts.insert(host, fd);
    return fd;
}

bool TestNetwork::runIp(int namespaceFd, const QStringList &commands)
{
    QProcess process;
    process.setProgram(ipProgram());
    // ip reads its commands from standard input, one per line, so a whole list costs one process.
    process.setArguments({ u"-batch"_s, u"-"_s });
    process.setProcessChannelMode(QProcess::MergedChannels);
    // Runs in the child between fork and exec, so the test's thread stays where it is. Exit code
    // 126 makes a failed setns() show up below as a failed command.
    process.setChildProcessModifier([namespaceFd] {
        if (::setns(namespaceFd, CLONE_NEWNET) != 0)
            ::_exit(126);
    });
    process.start();
    if (!process.waitForStarted()) {
        m_error = u"cannot start ip: "_s + process.errorString();
        return false;
    }
    process.write(commands.join(u'\n').toUtf8() + '\n');
    // ip reads until the end of its input and would not finish without this.
    process.closeWriteChannel();
    if (!process.waitForFinished(10000) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0) {
        m_error = u"ip failed (exit code %1) on:\n  %2\n%3"_s.arg(process.exitCode())
                          .arg(commands.join(u"\n  "_s),
                               QString::fromLocal8Bit(process.readAll()).trimmed());
        return false;
    }
    return true;
}

bool TestNetwork::build(const QList<TestInterface> &interfaces)
{
    // Made by the first call and kept, so later calls plug new interfaces into the same bridges.
    if (m_hub < 0) {
        m_hub = newNamespace(&m_error);
        if (m_hub < 0)
            return false;
        if (!runIp(m_hub, { u"link set lo up"_s }))
            return false;
    }

    // A port appears in the hub only when its host's batch has run, so the ports are attached in
    // one batch at the end.
    QStringList hubCommands;
    for (const TestInterface &interface : interfaces) {
        // The kernel's limit is 16 bytes including the terminating NUL.
        if (interface.name.size() > 15 || interface.segment.size() > 15) {
            m_error = u"interface and segment names have at most 15 characters: "_s
                    + interface.name + u", "_s + interface.segment;
            return false;
        }
        if (!m_segments.contains(interface.segment)) {
            // No multicast snooping: the bridge floods group traffic like a plain hub, so a
            // membership never depends on IGMP reports reaching it in time.
            if (!runIp(m_hub,
                       { u"link add %1 type bridge mcast_snooping 0"_s.arg(interface.segment),
                         u"link set %1 up"_s.arg(interface.segment) }))
                return false;
            m_segments.append(interface.segment);
        }
        const int fd = hostFd(interface.host);
        if (fd < 0)
            return false;

        // Numbered across all calls, since the ports of all hosts share the hub's namespace: two
        // hosts can both have an eth0, but their ports must be p0 and p1.
        const QString port = u"p%1"_s.arg(m_ports++);
        // ip opens this path in its own process, so it names the test's process ID; /proc/self
        // would mean ip itself.
        const QString hubPath = u"/proc/%1/fd/%2"_s.arg(::getpid()).arg(m_hub);
        QString add = u"link add %1"_s.arg(interface.name);
        if (!interface.mac.isEmpty())
            add += u" address "_s + interface.mac;
        // Gives for example "link add eth0 type veth peer name p0 netns /proc/4242/fd/7", which
        // creates the far end directly in the hub.
        add += u" type veth peer name %1 netns %2"_s.arg(port, hubPath);
        QStringList commands{ add };
        if (!interface.address.isEmpty())
            commands.append(u"addr add %1 dev %2"_s.arg(interface.address, interface.name));
        commands.append(u"link set %1 up"_s.arg(interface.name));
        // True for the host's first interface only, across calls too. The route follows the link
        // command because its device must be up.
        if (m_interfaceCount[interface.host]++ == 0)
            commands.append(u"route add default dev %1"_s.arg(interface.name));
        if (!runIp(fd, commands))
            return false;
        hubCommands.append(u"link set %1 master %2"_s.arg(port, interface.segment));
        hubCommands.append(u"link set %1 up"_s.arg(port));
    }
    return hubCommands.isEmpty() || runIp(m_hub, hubCommands);
}

bool TestNetwork::ip(const QString &host, const QStringList &arguments)
{
    const int fd = m_hosts.value(host, -1);
    if (fd < 0) {
        m_error = u"no host "_s + host;
        return false;
    }
    return runIp(fd, { arguments.join(u' ') });
}

bool TestNetwork::enter(const QString &host)
{
    const int fd = m_hosts.value(host, -1);
    if (fd < 0) {
        m_error = u"no host "_s + host;
        return false;
    }
    if (::setns(fd, CLONE_NEWNET) != 0) {
        m_error = u"setns() failed: "_s + errnoText();
        return false;
    }
    return true;
}

std::unique_ptr<QProcess> TestNetwork::start(const QString &host, const QString &program,
                                             const QStringList &arguments)
{
    const int fd = m_hosts.value(host, -1);
    if (fd < 0) {
        m_error = u"no host "_s + host;
        return nullptr;
    }
    auto process = std::make_unique<QProcess>();
    process->setProgram(program);
    process->setArguments(arguments);
    process->setChildProcessModifier([fd] {
        // A child outliving a killed test would keep its namespace alive.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::setns(fd, CLONE_NEWNET) != 0)
            ::_exit(126);
    });
    // Does not wait, so a program that cannot be started shows in the returned process, not as
    // null.
    process->start();
    return process;
}

TestNetwork::Scope::Scope(TestNetwork &network, const QString &host)
    : m_previous(currentNamespace())
{
    // Without a descriptor for the way back the thread is not moved at all, and the Scope stays
    // inactive.
    if (m_previous >= 0)
        m_entered = network.enter(host);
}

// setns() moves the calling thread, so a Scope has to end in the thread that made it.
TestNetwork::Scope::~Scope()
{
    if (m_previous < 0)
        return;
    if (m_entered)
        ::setns(m_previous, CLONE_NEWNET);
    ::close(m_previous);
}

} // namespace TestSupport
