#pragma once

#include <QHostAddress>
#include <QList>
#include <QNetworkDatagram>
#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>

#include <libtez/network/networkstate.h>
#include <libtez/network/receivequeue.h>
#include <libtez/tez_export.h>

/// The transport under the network thread: hands received datagrams over through a bounded
/// queue and takes datagrams to send and changes of the multicast interface. Lives in the
/// network thread; other threads reach its slots only through queued connections.
class TEZ_EXPORT NetworkController : public QObject
{
    Q_OBJECT

public:
    explicit NetworkController(QObject *parent = nullptr);

    /// Where received datagrams go; set by the thread interface before the thread starts.
    void setReceiveQueue(std::shared_ptr<ReceiveQueue> queue) { m_receiveQueue = std::move(queue); }

public Q_SLOTS:
    /// Moves the multicast membership for groupAddress to the interface named nif. The same
    /// name again makes the transport look at the interface anew and retry what failed.
    virtual void onMulticastInterfaceNameChange(QString nif, QHostAddress groupAddress) = 0;
    /// Writes one datagram to one fixture; its destination is already set.
    virtual void onTransmitFixtureDatagram(QNetworkDatagram dgram) = 0;
    /// Writes one datagram to the multicast group, whatever destination it carries.
    virtual void onTransmitGroupDatagram(QNetworkDatagram dgram) = 0;
    /// Emits stateChanged with the current state, changed or not: how the thread interface
    /// learns the state the transport reached before the connection existed.
    void reportState();

Q_SIGNALS:
    /// The receive queue holds datagrams and its consumer was idle. Emitted in the network
    /// thread once per wake-up, not per datagram: at once for peer packets and for a full batch,
    /// within a millisecond for a few fixture packets.
    void packetsReceived();
    /// The transport's state changed; emitted in the network thread.
    void stateChanged(NetworkState state);

protected:
    /// Records the transport's state and emits stateChanged if it differs from the last one.
    void setState(const NetworkState &state);

    /// Hands a batch of received datagrams over (batch is left empty); emits packetsReceived
    /// when the consumer has to be woken. Without a queue the datagrams are discarded.
    ReceiveQueue::PushResult handOver(QList<QNetworkDatagram> &batch);

private:
    void wakeConsumer();

    std::shared_ptr<ReceiveQueue> m_receiveQueue;
    NetworkState m_state = NetworkState::stopped({});
    // A consumer woken for every datagram that trickles in would take the processor from this
    // thread as often, and the socket would overflow meanwhile; a few fixture packets wait a
    // moment for company instead.
    QTimer m_wakeDelay;
    bool m_wakePending = false;
};
