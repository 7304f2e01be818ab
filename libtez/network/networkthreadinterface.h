#pragma once

#include <QHostAddress>
#include <QMutex>
#include <QNetworkDatagram>
#include <QPointer>
#include <QString>
#include <QThread>

#include <memory>

#include <libtez/messaging/messagedefinitions.h>
#include <libtez/messaging/publisher.h>
#include <libtez/messaging/subscriber.h>
#include <libtez/network/networkcontroller.h>
#include <libtez/network/networkstate.h>
#include <libtez/network/receivequeue.h>
#include <libtez/network/tezpacket.h>
#include <libtez/tez_export.h>

/// The library's doorway to the network and the thread that hosts the transport. The object
/// lives in the thread that created it: received datagrams come back to that thread through a
/// bounded queue, in batches, peer packets first, and are framed into TezPackets and handed out
/// by type there. The transport and run() live in the
/// thread this object starts; the transmit signals may be emitted from any thread and are
/// queued into it. Takes Command::NetworkController from the bus and publishes
/// Event::NetworkController with the chosen interface, and Event::NetworkState with the state the
/// transport reports (on every change of it and on Command::StateRequest).
class TEZ_EXPORT NetworkThreadInterface : public QThread,
                                          public Subscriber<MessageCatalog::Command>,
                                          public Publisher<MessageCatalog::Event>
{
    Q_OBJECT

public:
    /// Takes controller (if any) and moves it into the thread; it is deleted when the thread
    /// finishes, or with this object if the thread never ran.
    explicit NetworkThreadInterface(NetworkController *controller, QObject *parent = nullptr);
    /// Stops and joins a thread that is still running.
    ~NetworkThreadInterface() override;

    /// Chooses the interface for multicast. An interface can be changed but not cleared: an
    /// empty name changes nothing. The current name again is passed on, so that the transport
    /// retries what failed, but is not published again. Call from the owning thread.
    void setMulticastInterfaceName(const QString &name);
    [[nodiscard]] QString getMulticastInterfaceName() const;
    /// The first IPv4 address of the chosen interface, or 0.0.0.0.
    [[nodiscard]] QHostAddress getMulticastInterfaceAddress4() const;

    /// The multicast group of the protocol.
    static QHostAddress groupAddress();

    /// The transport, which lives in the network thread: null without one, and once the thread
    /// finished. For looking at it from its own thread (QMetaObject::invokeMethod).
    [[nodiscard]] NetworkController *transport() const { return m_controller; }

    /// The transport's state as last reported; in the owning thread.
    [[nodiscard]] NetworkState networkState() const { return m_networkState; }

public Q_SLOTS:
    /// Publishes Event::NetworkController with action 0 and the interface name, and
    /// Event::NetworkState with action 0 and the transport's state. In the owning thread.
    void serializeState();
    /// Frames one received datagram and emits the signal of its type; drops invalid
    /// datagrams and data packets silently.
    void onPacketReceived(QNetworkDatagram dgram);
    void onMessageReceived(const Message<MessageCatalog::Command::NetworkController> &msg);
    void onStateRequest(const Message<MessageCatalog::Command::StateRequest> &msg);

Q_SIGNALS:
    void transmitFixtureDatagram(QNetworkDatagram dgram);
    void transmitGroupDatagram(QNetworkDatagram dgram);
    void changeMulticastInterfaceName(QString nif, QHostAddress groupAddress);
    void gotStatusPacket(TezPacket packet);
    void gotPresencePacket(TezPacket packet);
    void gotHostPresencePacket(TezPacket packet);
    void gotMasterHealthPacket(TezPacket packet);
    /// The transport's state changed (or, while no transport runs, the interface chosen);
    /// emitted in the owning thread, after Event::NetworkState went out.
    void networkStateChanged(NetworkState state);
    /// Whether fixtures' answers and the peers' packets can arrive now: both ports held and the
    /// group joined (NetworkState::isReachable()). False until the transport says otherwise,
    /// and again once the thread finished; emitted in the owning thread on every change.
    void segmentReachableChanged(bool reachable);

protected:
    void run() override;

private Q_SLOTS:
    /// Dispatches what the transport handed over: peer packets first, fixture packets in
    /// slices with the peer packets looked at between them, and for a few milliseconds at most
    /// before the event loop gets a turn (timers, the next peer packets).
    void drainReceiveQueue();

    void onTransportStateChanged(NetworkState state);
    void onFinished();

private:
    qsizetype dispatchFromQueue(ReceiveQueue::Lane lane, qsizetype max);
    void applyNetworkState(const NetworkState &state);
    void publishNetworkState();

    QString m_interfaceName;
    // Guarded: the controller is deleted when the thread finishes, and a thread started again
    // afterwards must find it gone rather than dangling.
    QPointer<NetworkController> m_controller;
    // The name is written in the owning thread and read once more by run() when the thread
    // starts, so that a name set just before the start still reaches the transport.
    mutable QMutex m_interfaceNameMutex;
    // Shared with the transport, which may outlive this object's use of it by a deferred
    // deletion.
    std::shared_ptr<ReceiveQueue> m_receiveQueue = std::make_shared<ReceiveQueue>();
    QList<QNetworkDatagram> m_drainBatch;
    // In the owning thread. Until the transport reports, the state of a stopped one.
    NetworkState m_networkState = NetworkState::stopped({});
    bool m_transportReported = false;
};
