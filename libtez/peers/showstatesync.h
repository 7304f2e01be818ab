#pragma once

#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>

#include <functional>
#include <map>
#include <optional>

#include <libtez/messaging/messagedefinitions.h>
#include <libtez/messaging/publisher.h>
#include <libtez/messaging/subscriber.h>
#include <libtez/peers/showstatemessage.h>
#include <libtez/tez_export.h>

class PeerController;
class ShowStateClient;
class ShowStateServer;
class QTimer;

/// Keeps one show state on the segment, the master's: its placements (with useAppSettings, the
/// stream and the fixture names) and its output controls. While this controller is master it
/// serves them on the show state channel: the whole state to a backup that joins, then each
/// commanded placement and output change at once and every kChangeIntervalMs whatever else
/// changed (fixtures, names, streams). While it is a backup it follows the master it knows: the
/// placements and the output controls it receives are handed on whole (placementsFollowed(),
/// outputFollowed()) to be applied here, so that this controller's own status requests carry
/// the master's placements and, once it takes over, its first datagrams the master's picture.
/// Every state it follows is also published as Event::ShowState, for the layout file and the
/// window. The first whole state of a master says whether it replaced placements of this
/// controller's own (replacesOwn), so that they can be kept.
///
/// Lives in the library instance's thread.
class TEZ_EXPORT ShowStateSync : public QObject,
                                 public Publisher<MessageCatalog::Event>,
                                 public Subscriber<MessageCatalog::Event>
{
    Q_OBJECT

public:
    static constexpr quint16 kDefaultPort = 7003;
    /// Changes reach a backup within this much plus the transfer.
    static constexpr int kChangeIntervalMs = 50;

    /// What this controller places now, and the placements it commanded itself (to tell
    /// whether a master's state replaces any of them). Called in this object's thread.
    struct Source
    {
        std::function<QList<ShowPlacement>()> placements;
        std::function<QHash<qint64, FixtureSettings>()> ownPlacements;
    };

    ShowStateSync(quint64 ownId, Source source, quint16 port = kDefaultPort,
                  QObject *parent = nullptr);
    ~ShowStateSync() override;

    /// A placement commanded on this controller: while master it goes to the backups at once,
    /// before the fixture is sent it, rather than with the next comparison.
    void sendPlacement(const ShowPlacement &placement);

    /// Follows the election of that controller: master, backup of the master it names, or
    /// neither; admits to the channel only the addresses of its peer table.
    void watch(PeerController *peers);

    /// Master: serve the state. Backup of a known master (masterId not 0, an address): follow
    /// it. Anything else: neither.
    void setRole(bool master, quint64 masterId, const QHostAddress &masterAddress,
                 const QString &masterName);
    /// The address the master serves on: that of the segment's interface; every IPv4 address
    /// while it is null.
    void setListenAddress(const QHostAddress &address);
    [[nodiscard]] bool isFollowing() const { return m_following; }
    [[nodiscard]] ShowStateServer *server() const { return m_server; }

Q_SIGNALS:
    /// A backup's copy of the master's placements: with whole set every placement of the show
    /// (what is not listed left it), else those that changed and the ids that left.
    void placementsFollowed(const QList<ShowPlacement> &placements, const QList<qint64> &removed,
                            bool whole);
    /// The master's output controls, to be taken whole.
    void outputFollowed(const ShowStateMessage::Output &output);
    /// Whether this controller follows a master, or does not know yet whether it leads (as
    /// from the start); while it does, it commands no placement of its own.
    void followingChanged(bool following);

private:
    void onOutput(const Message<MessageCatalog::Event::Output> &message);
    void onBackupJoined(quint64 backupId);
    void sendChanges();
    void compareAndBroadcast();
    void broadcast(ShowStateMessage &changes);
    void onMessage(const ShowStateMessage &message);
    void setFollowing(bool following);
    void publishState(const ShowStateMessage &message, bool replacesOwn);
    [[nodiscard]] bool replacesOwnPlacements(const QList<ShowPlacement> &placements) const;

    const quint64 m_ownId;
    const Source m_source;
    ShowStateServer *m_server; // child
    ShowStateClient *m_client; // child
    QTimer *m_changeTimer; // child, runs while master
    PeerController *m_peers = nullptr;
    QHostAddress m_listenAddress;

    bool m_master = false;
    // Until this controller leads it commands nothing of its own: it may turn out a backup.
    bool m_following = true;
    quint64 m_masterId = 0;
    QString m_masterName;
    // The master side: what the backups have been sent, and the counter of the messages.
    std::map<qint64, ShowPlacement> m_sent;
    std::optional<ShowStateMessage::Output> m_output; // the last output state reported here
    bool m_outputChanged = false;
    quint32 m_sequence = 0;
    // The backup side: whether a whole state came from the current master yet.
    bool m_wholeReceived = false;
};
