#pragma once

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QLoggingCategory>
#include <QObject>
#include <QString>

#include <map>

#include <libtez/messaging/messagedefinitions.h>
#include <libtez/messaging/publisher.h>
#include <libtez/messaging/subscriber.h>
#include <libtez/network/tezpacket.h>
#include <libtez/tez_export.h>

class NetworkThreadInterface;
class QTimer;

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
///
/// Bounded against floods of announcements: beyond a number of known peers, and beyond a number
/// of new ones a second, host presence packets of unknown ids are ignored, with one warning per
/// ten seconds that counts them; a known peer is always refreshed, which costs a table look-up.
/// One timer watches every peer's deadline, and the election looks only at the lowest ids, so
/// its cost does not grow with the table.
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
        QDeadlineTimer expiry; ///< the peer's timeout, moved on by each of its announcements
        TezPeerId peerId = 0;
        QHostAddress address;
        QString hostName;
    };

    static constexpr int kMasterHealthIntervalMs = 50;
    static constexpr int kFailoverIntervalMs = 4 * kMasterHealthIntervalMs;
    static constexpr int kPeerTimeoutMs = 500;
    static constexpr int kStatePublicationIntervalMs = 10000;
    static constexpr int kInitialisationDelayMs = 2000;
    /// How long a controller whose segment became reachable again listens before it elects:
    /// every live peer announces itself at least twice in that time and a master sends ten
    /// health packets, so it learns who is master instead of becoming a second one.
    static constexpr int kReachableListenMs = kPeerTimeoutMs;
    /// A segment has a handful of controllers; 64 leaves an order of magnitude of room and keeps
    /// each state publication, which carries the whole table to the peer view, small.
    static constexpr int kDefaultMaximumPeerCount = 64;
    /// Enough for every controller of a large set-up powering up in the same second; a flood
    /// of fresh ids then costs at most this many additions (and as many timeouts) a second.
    static constexpr int kDefaultMaximumNewPeersPerSecond = 32;
    static constexpr int kIgnoredReportIntervalMs = 10000;
    static constexpr qsizetype kHostPresenceSize = 304;
    static constexpr qsizetype kMasterHealthSize = 12;

    /// Hears and speaks to the other controllers through network, which must outlive it.
    explicit PeerController(NetworkThreadInterface *network, QObject *parent = nullptr);
    ~PeerController() override;

    /// Enters the election: two seconds later announcements start and the first election runs.
    void participate();

    [[nodiscard]] State state() const { return m_state; }
    /// This controller's id: made from an Ethernet address (or at random) when it is made, and
    /// the sender of every packet it and the fixture pool send.
    [[nodiscard]] TezPeerId ownId() const { return m_ownId; }
    /// The address this controller speaks from on the segment: its interface's IPv4 address,
    /// or 0.0.0.0 while it has none.
    [[nodiscard]] QHostAddress interfaceAddress() const;
    [[nodiscard]] TezPeerId masterId() const { return m_masterId; }
    [[nodiscard]] const std::map<TezPeerId, PeerInfo> &peers() const { return m_peers; }
    [[nodiscard]] int announcementIntervalMs() const;
    [[nodiscard]] bool isSegmentReachable() const { return m_segmentReachable; }

    /// Known peers beyond which new ids are ignored; peers already known stay when it is
    /// lowered. Controller's thread.
    void setMaximumPeerCount(int count);
    [[nodiscard]] int maximumPeerCount() const { return m_maximumPeerCount; }
    /// New peers per second beyond which new ids are ignored. Controller's thread.
    void setMaximumNewPeersPerSecond(int count);
    [[nodiscard]] int maximumNewPeersPerSecond() const { return m_maximumNewPeersPerSecond; }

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
    /// Whether the transport can hear the group and the status port (an interface with an
    /// address, the link up, the ports not held by another controller). While it cannot, this
    /// controller sends nothing and neither takes nor keeps mastership: it waits in Initialize,
    /// the state that applies no election result, and a master steps down through the usual
    /// way out of Master (higherPriorityMasterAlive), which stops the streams. Once reachable
    /// again it listens for kReachableListenMs (or the rest of the initialisation delay, when
    /// longer), then starts as after the initialisation delay.
    /// Reachable until told otherwise.
    void setSegmentReachable(bool reachable);

private:
    void setState(State state);
    void addPeer(TezPeerId id, const QString &hostName, const QHostAddress &address);
    void removePeer(TezPeerId id);
    void send(const TezPacket &packet);
    [[nodiscard]] TezPeerId electionLeader() const;
    [[nodiscard]] bool admitsNewPeer();
    void ignoreNewPeer();
    void reportIgnoredPeers();
    void armPeerTimeout();

    NetworkThreadInterface *m_network;
    State m_state = Idle;
    TezPeerId m_ownId = 0;
    TezPeerId m_masterId = 0;
    std::map<TezPeerId, PeerInfo> m_peers;
    QTimer *m_announcementTimer;
    QTimer *m_masterHealthTimer;
    QTimer *m_failoverTimer;
    QTimer *m_statePublicationTimer;
    QTimer *m_startTimer; // single shot: the initialisation delay, or the listening after a return
    // Single shot, at the earliest peer deadline; its "peerId" property names that peer.
    QTimer *m_peerTimeoutTimer;
    bool m_segmentReachable = true;
    int m_maximumPeerCount = kDefaultMaximumPeerCount;
    int m_maximumNewPeersPerSecond = kDefaultMaximumNewPeersPerSecond;
    QElapsedTimer m_admissionWindow; // the current second of new peers
    // Since the last entry into Initialize: a segment reachable soon after the start still waits
    // out the whole initialisation delay.
    QElapsedTimer m_initialisedAt;
    int m_admittedInWindow = 0;
    qint64 m_ignoredPeers = 0; // since the last warning
    QTimer *m_ignoredReport; // single shot: the quiet time after a warning
    bool m_warnedHostPresenceIdZero = false;
    bool m_warnedMasterHealthIdZero = false;
};
