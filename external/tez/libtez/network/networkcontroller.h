#pragma once

#include <QHostAddress>
#include <QNetworkDatagram>
#include <QObject>
#include <QString>

#include <libtez/tez_export.h>

/// The transport under the network thread: announces every received datagram and takes
/// datagrams to send and changes of the multicast interface. Lives in the network thread; other
/// threads reach its slots only through queued connections.
class TEZ_EXPORT NetworkController : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

public Q_SLOTS:
    /// Moves the multicast membership for groupAddress to the interface named nif.
    virtual void onMulticastInterfaceNameChange(QString nif, QHostAddress groupAddress) = 0;
    /// Writes one datagram to one fixture; its destination is already set.
    virtual void onTransmitFixtureDatagram(QNetworkDatagram dgram) = 0;
    /// Writes one datagram to the multicast group, whatever destination it carries.
    virtual void onTransmitGroupDatagram(QNetworkDatagram dgram) = 0;

Q_SIGNALS:
    void packetReceived(QNetworkDatagram dgram);
};
