#pragma once

#include <QHostAddress>
#include <QLoggingCategory>
#include <QNetworkDatagram>
#include <QString>

#include <libtez/network/networkcontroller.h>
#include <libtez/tez_export.h>

class QUdpSocket;

TEZ_EXPORT Q_DECLARE_LOGGING_CATEGORY(lcNetworkUdp)

/// The UDP transport of the Tez protocol: a group socket on port 7000, a status socket on port
/// 7002 and a write socket through which every datagram leaves. All three join the multicast
/// group on the chosen interface; the write socket's interface is the one group datagrams leave
/// on. Lives in the network thread (moved there before it starts) with its sockets as children.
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

    /// Creates and binds the three sockets. The networker never has a parent (it is moved to
    /// its thread and deleted when that thread finishes), so parent is ignored.
    explicit UdpNetworker(QObject *parent = nullptr);
    ~UdpNetworker() override;

public Q_SLOTS:
    void onMulticastInterfaceNameChange(QString nif, QHostAddress groupAddress) override;
    void onTransmitFixtureDatagram(QNetworkDatagram dgram) override;
    void onTransmitGroupDatagram(QNetworkDatagram dgram) override;

private Q_SLOTS:
    void readPendingDatagrams();

private:
    void updateMulticastInterfacePerSocket(QUdpSocket *socket);

    QHostAddress m_groupAddress;
    QUdpSocket *m_groupReceiveSocket = nullptr;
    QUdpSocket *m_statusReceiveSocket = nullptr;
    QUdpSocket *m_writeSocket = nullptr;
    QString m_interfaceName;
};
