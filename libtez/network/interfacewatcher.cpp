/*
 * Follows one named network interface and signals when its state changes. A one-second timer and,
 * on Linux, a netlink socket both lead to check(), which takes a fresh snapshot and emits only if
 * it differs from the stored one. watch() has to come first: it sets the name and the snapshot to
 * compare with, then starts both triggers. Its own first snapshot is returned, not signalled.
 */
#include "interfacewatcher.h"

#include <QNetworkAddressEntry>
#include <QNetworkInterface>
#include <QSocketNotifier>

#include <chrono>

#ifdef Q_OS_LINUX
#include <cerrno>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

InterfaceWatcher::Status InterfaceWatcher::Status::of(const QString &name)
{
    Status status;
    // An empty or unknown name is no error; it yields the default Status.
    if (name.isEmpty())
        return status;
    const QNetworkInterface interface = QNetworkInterface::interfaceFromName(name);
    if (!interface.isValid())
        return status;
    status.exists = true;
    status.index = interface.index();
    // Both flags are required, so an interface that is enabled but has no carrier does not count
    // as up.
    status.linkUp = interface.flags().testFlags(QNetworkInterface::IsUp
                                                | QNetworkInterface::IsRunning);
    const QList<QNetworkAddressEntry> entries = interface.addressEntries();
    for (const QNetworkAddressEntry &entry : entries) {
        if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol)
            status.ipv4.append(entry.ip());
    }
    return status;
}

// The timer is made a child of the watcher so that moveToThread() takes it along.
InterfaceWatcher::InterfaceWatcher(QObject *parent) : QObject(parent), m_poll(this)
{
    m_poll.setInterval(1s);
    connect(&m_poll, &QTimer::timeout, this, &InterfaceWatcher::check);

#ifdef Q_OS_LINUX
    // The kernel's notices of link and address changes. Made here, in the namespace of the
    // thread that makes the transport, like its sockets. Without them the poll still follows.
    m_noticeSocket = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    if (m_noticeSocket >= 0) {
        sockaddr_nl address{};
        address.nl_family = AF_NETLINK;
        address.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR;
        // Without the bind no group notices would arrive, so the socket is given up and the timer
        // works alone.
        if (::bind(m_noticeSocket, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0) {
            ::close(m_noticeSocket);
            m_noticeSocket = -1;
        }
    }
    if (m_noticeSocket >= 0) {
        // Enabled by watch(), in the thread the watcher then lives in.
        m_noticeNotifier = new QSocketNotifier(m_noticeSocket, QSocketNotifier::Read, this);
        m_noticeNotifier->setEnabled(false);
        connect(m_noticeNotifier, &QSocketNotifier::activated, this,
                &InterfaceWatcher::readKernelNotices);
    }
#endif
}

InterfaceWatcher::~InterfaceWatcher()
{
#ifdef Q_OS_LINUX
    if (m_noticeSocket >= 0) {
        // Deleted by hand because the QObject destructor would remove this child only after its
        // descriptor was closed.
        delete m_noticeNotifier;
        ::close(m_noticeSocket);
    }
#endif
}

InterfaceWatcher::Status InterfaceWatcher::watch(const QString &name)
{
    // A later call with another name replaces the stored snapshot without a signal and keeps the
    // running timer.
    m_name = name;
    m_status = Status::of(name);
    if (!m_poll.isActive())
        m_poll.start();
    if (m_noticeNotifier)
        m_noticeNotifier->setEnabled(true);
    return m_status;
}

void InterfaceWatcher::check()
{
    Status now = Status::of(m_name);
    if (now == m_status)
        return;
    // Stored before the signal, so a slot that leads back into check() compares with the new state
    // and does not signal it again.
    m_status = std::move(now);
    Q_EMIT statusChanged(m_status);
}

void InterfaceWatcher::readKernelNotices()
{
#ifdef Q_OS_LINUX
    // The notices only say that something changed; what did is read from the system below.
    char buffer[8192];
    // Empties the socket first, so a burst of notices costs one check. ENOBUFS means some notices
    // were lost, which does not matter as their content is unused; the EAGAIN of an empty socket
    // ends the loop.
    for (;;) {
        const ssize_t size = ::recv(m_noticeSocket, buffer, sizeof(buffer), 0);
        if (size > 0 || (size < 0 && (errno == EINTR || errno == ENOBUFS)))
            continue;
        break;
    }
#endif
    check();
}
