#pragma once

#include <QElapsedTimer>
#include <QHostAddress>
#include <QList>
#include <QLoggingCategory>
#include <QNetworkDatagram>
#include <QString>

#include <libtez/network/interfacewatcher.h>
#include <libtez/network/networkcontroller.h>
#include <libtez/network/recentsenders.h>
#include <libtez/tez_export.h>

class QNetworkInterface;
class QUdpSocket;
class ThrottledWarning;

TEZ_EXPORT Q_DECLARE_LOGGING_CATEGORY(lcNetworkUdp)

/// The UDP transport of the Tez protocol: a group socket on port 7000, a status socket on port
/// 7002 and a write socket through which group datagrams and datagrams to fixtures that were
/// heard from lately leave; datagrams to any other destination leave through a probe socket of
/// their own, so that those waiting in the kernel for address resolution cannot fill the write
/// socket's buffer. The first three join the multicast group on the chosen interface, which is
/// watched: when it becomes usable again or changes, the sockets are bound anew and the group
/// joined again. Received datagrams are handed over in batches through the receive queue.
/// Lives in the network thread (moved there before it starts) with its sockets as children.
class TEZ_EXPORT UdpNetworker : public NetworkController
{
    Q_OBJECT

public:
    static constexpr quint16 kGroupPort = 7000;
    static constexpr quint16 kFixtureDataPort = 7001;
    static constexpr quint16 kStatusPort = 7002;

    /// The process-wide networker, made without parent on the first call, in the calling
    /// thread. Not synchronised: the first call comes before any other thread uses the network.
    /// Null once the networker has been deleted at shutdown.
    static UdpNetworker *instance();

    /// Creates and binds the sockets. The networker never has a parent (it is moved to its
    /// thread and deleted when that thread finishes), so parent is ignored.
    explicit UdpNetworker(QObject *parent = nullptr);
    ~UdpNetworker() override;

public Q_SLOTS:
    void onMulticastInterfaceNameChange(QString nif, QHostAddress groupAddress) override;
    void onTransmitFixtureDatagram(QNetworkDatagram dgram) override;
    void onTransmitGroupDatagram(QNetworkDatagram dgram) override;

private Q_SLOTS:
    void readPendingDatagrams();

private:
    void handOverBatch();
    void onInterfaceStatusChanged(const InterfaceWatcher::Status &status);
    void logInterfaceState(const InterfaceWatcher::Status &status);
    /// Binds the three multicast sockets anew (which drops every membership they held) and,
    /// when the interface is usable, sets it as their multicast interface and joins the group.
    void rebuildMembership(const InterfaceWatcher::Status &status);
    [[nodiscard]] bool bindSocket(QUdpSocket *socket, quint16 port, const char *what);
    [[nodiscard]] bool joinOn(QUdpSocket *socket, const QNetworkInterface &interface);

    QHostAddress m_groupAddress;
    QUdpSocket *m_groupReceiveSocket = nullptr;
    QUdpSocket *m_statusReceiveSocket = nullptr;
    QUdpSocket *m_writeSocket = nullptr;
    QUdpSocket *m_probeSocket = nullptr;
    QString m_interfaceName;
    InterfaceWatcher *m_watcher = nullptr;
    // The interface as it was when the group was last joined on it without a failure; a
    // default status when the sockets hold no good membership.
    InterfaceWatcher::Status m_joined;
    QString m_loggedState;
    ThrottledWarning *m_writeErrors = nullptr;
    ThrottledWarning *m_receiveOverflow = nullptr;
    RecentSenders m_recentSenders;
    QElapsedTimer m_clock;
    QList<QNetworkDatagram> m_batch;
};
