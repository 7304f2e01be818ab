#pragma once

#include <QHostAddress>
#include <QLoggingCategory>
#include <QObject>
#include <QString>

#include <map>
#include <memory>

#include <libtez/messaging/messagedefinitions.h>
#include <libtez/messaging/publisher.h>
#include <libtez/messaging/subscriber.h>
#include <libtez/network/tezpacket.h>
#include <libtez/tez_export.h>

class QTimer;

/// A controller's id on the segment; a lower id has the higher priority, 0 means none.
using TezPeerId = quint64;

TEZ_EXPORT Q_DECLARE_LOGGING_CATEGORY(lcPeer)
TEZ_EXPORT Q_DECLARE_LOGGING_CATEGORY(lcPeerRx)
TEZ_EXPORT Q_DECLARE_LOGGING_CATEGORY(lcPeerTx)

/// Elects one master among the controllers on the segment. Announces this controller, keeps a
/// table of the other controllers it hears, elects the lowest id, sends health packets while
/// master, watches the master's health packets as a backup and fails over when they stop.
///
/// Lives in the library instance's thread; all its slots and timers run there, so it needs no
/// locks. Packets arrive through the network thread object's packet signals, and leave through
/// its group transmit signal.
class TEZ_EXPORT PeerController : public QObject,
                                  public Publisher<MessageCatalog::Event>,
                                  public Subscriber<MessageCatalog::Command>
{
    Q_OBJECT

public:
    enum State {
        Idle = 0,
        Initialize = 1,
        Started = 2,
        ColdBackup = 3,
        HotBackup = 4,
        Master = 5,
    };
    Q_ENUM(State)

    /// One other controller as first announced.
    struct PeerInfo
    {
        std::unique_ptr<QTimer> timer; ///< the peer's timeout, restarted by its announcements
        TezPeerId peerId = 0;
        QHostAddress address;
        QString hostName;
    };

    static constexpr int kMasterHealthIntervalMs = 50;
    static constexpr int kFailoverIntervalMs = 4 * kMasterHealthIntervalMs;
    static constexpr int kPeerTimeoutMs = 500;
    static constexpr int kStatePublicationIntervalMs = 10000;
    static constexpr int kInitialisationDelayMs = 2000;
    static constexpr qsizetype kHostPresenceSize = 304;
    static constexpr qsizetype kMasterHealthSize = 12;

    /// This controller's id, for the data packets; set by the constructor before the network
    /// thread starts and only read afterwards.
    static TezPeerId s_localPeerId;

    explicit PeerController(QObject *parent = nullptr);
    ~PeerController() override;

    /// Enters the election: two seconds later announcements start and the first election runs.
    void participate();

    [[nodiscard]] State state() const { return m_state; }
    [[nodiscard]] TezPeerId ownId() const { return m_ownId; }
    [[nodiscard]] TezPeerId masterId() const { return m_masterId; }
    [[nodiscard]] const std::map<TezPeerId, PeerInfo> &peers() const { return m_peers; }
    [[nodiscard]] int announcementIntervalMs() const;

    /// The 304 payload bytes of a host presence packet: the id, the interface's IPv4 address
    /// (0 without one) and at most the first 64 bytes of the host name in UTF-8.
    static QByteArray hostPresencePayload(TezPeerId id, const QString &hostName,
                                          const QHostAddress &interfaceAddress);

Q_SIGNALS:
    void electedAsMaster();
    void higherPriorityMasterAlive();
    void peerCountChanged(int peer_count);
    void masterChanged(TezPeerId peer_id);
    void stateChanged();

public Q_SLOTS:
    void serializeState();
    void parseHostPresencePacket(TezPacket packet);
    void parseMasterHealthPacket(TezPacket packet);
    void sendAnnouncement();
    void sendMasterHealth();
    void failover();
    void updatePeerState();
    void peerTimeout();
    void startingAnnouncementAndOperation();
    void onMessageReceived(const Message<MessageCatalog::Command::PeerController> &message);

private:
    void setState(State state);
    void addPeer(TezPeerId id, const QString &hostName, const QHostAddress &address);
    void removePeer(TezPeerId id);
    void send(const TezPacket &packet);

    State m_state = Idle;
    TezPeerId m_ownId = 0;
    TezPeerId m_masterId = 0;
    std::map<TezPeerId, PeerInfo> m_peers;
    QTimer *m_announcementTimer;
    QTimer *m_masterHealthTimer;
    QTimer *m_failoverTimer;
    QTimer *m_statePublicationTimer;
    bool m_warnedHostPresenceIdZero = false;
    bool m_warnedMasterHealthIdZero = false;
};
