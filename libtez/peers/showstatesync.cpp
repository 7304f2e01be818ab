/*
 * Carries the show state from the master to its backups, playing either side as the role demands.
 * watch() turns the election's state into calls of setRole(), which starts or stops the server and
 * the comparison timer and points the client at the master. As master it compares the source's
 * placements with m_sent, the state last broadcast, and sends the differences, while output
 * changes and sendPlacement() go out at once. As backup it passes the client's messages on as
 * signals and then as a ShowState event.
 */
#include "showstatesync.h"

#include <QThread>
#include <QTimer>

#include <libtez/network/networkthreadinterface.h>
#include <libtez/peers/peercontroller.h>
#include <libtez/peers/showstateclient.h>
#include <libtez/peers/showstatecodec.h>
#include <libtez/peers/showstateserver.h>

using namespace MessageCatalog;

ShowStateSync::ShowStateSync(quint64 ownId, Source source, quint16 port, QObject *parent)
    : QObject(parent)
    , m_ownId(ownId)
    , m_source(std::move(source))
    , m_server(new ShowStateServer(
              port,
              [this](const QHostAddress &address) {
                  // Without an election to ask, any controller that can reach the port counts.
                  if (!m_peers)
                      return true;
                  // The peers are read at each connection, so a controller found after the server
                  // started is admitted too.
                  for (const auto &[id, info] : m_peers->peers()) {
                      if (info.address == address)
                          return true;
                  }
                  return false;
              },
              this))
    , m_client(new ShowStateClient(ownId, port, this))
    , m_changeTimer(new QTimer(this))
{
    // The timer is only set up here; it runs while this controller is master.
    m_changeTimer->setInterval(kChangeIntervalMs);
    connect(m_changeTimer, &QTimer::timeout, this, &ShowStateSync::sendChanges);
    connect(m_server, &ShowStateServer::backupJoined, this, &ShowStateSync::onBackupJoined);
    connect(m_client, &ShowStateClient::messageReceived, this, &ShowStateSync::onMessage);
    subscribe<Event::Output>(this, &ShowStateSync::onOutput);
}

ShowStateSync::~ShowStateSync() = default;

// The peers object must not be null, since its state is read at once: the signals report later
// changes only, not the role already held.
void ShowStateSync::watch(PeerController *peers)
{
    m_peers = peers;
    const auto update = [this] {
        const PeerController::State state = m_peers->state();
        const quint64 masterId = m_peers->masterId();
        // Stays null while the master is not among the known peers; setRole() then follows nobody
        // until a later update finds it.
        QHostAddress address;
        QString name;
        if (const auto master = m_peers->peers().find(masterId);
            master != m_peers->peers().end()) {
            address = master->second.address;
            name = master->second.hostName;
        }
        const bool backup =
                state == PeerController::ColdBackup || state == PeerController::HotBackup;
        // The address is set before the role, so that a new master opens its port on the right
        // interface straight away.
        if (state == PeerController::Master) {
            const QHostAddress interface = m_peers->interfaceAddress();
            setListenAddress(interface == QHostAddress(QHostAddress::AnyIPv4) ? QHostAddress()
                                                                              : interface);
        }
        setRole(state == PeerController::Master, backup ? masterId : 0, address, name);
        // A backup that does not know its master yet still commands nothing of its own.
        if (backup)
            setFollowing(true);
    };
    connect(peers, &PeerController::stateChanged, this, update);
    connect(peers, &PeerController::masterChanged, this, update);
    connect(peers, &PeerController::peerCountChanged, this, update);
    update();
}

void ShowStateSync::setRole(bool master, quint64 masterId, const QHostAddress &masterAddress,
                            const QString &masterName)
{
    Q_ASSERT(thread() == QThread::currentThread());
    // Following needs both an id and an address. A backup that knows master 7 but not its address
    // gets false here, and since it is not master either, the end of this method leaves
    // m_following as it was.
    const bool follows = !master && masterId != 0 && !masterAddress.isNull();
    // Only a real change of role gets in: updates also come when the peer count changes, and they
    // must not clear m_sent under connected backups.
    if (master != m_master) {
        m_master = master;
        if (master) {
            // Served from scratch: what earlier backups were sent says nothing now.
            m_sent.clear();
            m_outputChanged = true;
            m_changeTimer->start();
        } else {
            m_changeTimer->stop();
        }
        // Stepping down closes the connections of all backups.
        m_server->setListening(master, m_listenAddress);
    }
    // A different master, or a gap without one, makes the next whole state count as the first
    // again. A mere reconnection to the same master does not come through here and keeps the flag.
    if (!follows || masterId != m_masterId) {
        m_wholeReceived = false;
        m_masterId = follows ? masterId : 0;
    }
    m_masterName = follows ? masterName : QString();
    m_client->follow(m_masterId, follows ? masterAddress : QHostAddress());
    if (follows)
        setFollowing(true);
    else if (master)
        setFollowing(false);
}

void ShowStateSync::setListenAddress(const QHostAddress &address)
{
    // Kept for the next time this controller becomes master; a server already in use moves to the
    // new address now.
    m_listenAddress = address;
    if (m_master)
        m_server->setListening(true, address);
}

void ShowStateSync::setFollowing(bool following)
{
    if (following == m_following)
        return;
    m_following = following;
    qCInfo(lcShowState) << (following ? "Following the master's show state"
                                      : "Leading the show state");
    Q_EMIT followingChanged(following);
    // Only the end of following is published here. Its start reaches the event's subscribers with
    // the first message from the master, through publishState().
    if (!following) {
        Message<Event::ShowState> message;
        message.payload.following = false;
        publish(message);
    }
}

void ShowStateSync::onOutput(const Message<Event::Output> &message)
{
    // Kept in every role, so that a controller that becomes master has the output at hand. Without
    // a joined backup the flag stays set and the next comparison carries the change.
    m_output = message.payload;
    m_outputChanged = true;
    // A blackout must not wait: the master may be gone before the next comparison.
    if (m_master && m_server->joinedCount() > 0) {
        ShowStateMessage changes;
        changes.output = m_output;
        m_outputChanged = false;
        broadcast(changes);
    }
}

void ShowStateSync::sendPlacement(const ShowPlacement &placement)
{
    if (!m_master || m_server->joinedCount() == 0)
        return;
    // Recorded as sent, so the next comparison does not repeat it. Should the source report
    // something else by then, that difference is sent.
    m_sent[placement.fixtureId] = placement;
    ShowStateMessage changes;
    changes.placements = { placement };
    broadcast(changes);
}

void ShowStateSync::broadcast(ShowStateMessage &changes)
{
    changes.kind = ShowStateMessage::Kind::Changes;
    changes.peerId = m_ownId;
    // One count serves all backups. A whole state carries the number reached so far and the next
    // change one more, for example 8 and then 9.
    changes.sequence = ++m_sequence;
    m_server->broadcast(ShowStateCodec::encode(changes));
}

void ShowStateSync::onBackupJoined(quint64 backupId)
{
    // The others are brought up to date first, so that the whole state sent here and the
    // changes that follow it are those every backup gets.
    compareAndBroadcast();
    ShowStateMessage whole;
    whole.kind = ShowStateMessage::Kind::Whole;
    whole.peerId = m_ownId;
    // Read after the comparison, whose broadcast may have raised it. The new backup is not joined
    // yet and missed that broadcast, but its changes are already in m_sent.
    whole.sequence = m_sequence;
    whole.placements.reserve(qsizetype(m_sent.size()));
    for (const auto &[id, entry] : m_sent)
        whole.placements.append(entry);
    whole.output = m_output;
    m_server->send(backupId, ShowStateCodec::encode(whole));
}

void ShowStateSync::sendChanges()
{
    // Without a backup nothing is compared: the next one to join brings what it was sent up to
    // date first.
    if (!m_master || m_server->joinedCount() == 0)
        return;
    compareAndBroadcast();
}

// Finds what differs between the source and m_sent and sends it in one message. With 1, 2 and 3
// sent before and 1, an altered 2 and 4 there now, placements holds 2 and 4 and removed holds 3.
void ShowStateSync::compareAndBroadcast()
{
    const QList<ShowPlacement> now = m_source.placements();
    ShowStateMessage changes;
    std::map<qint64, ShowPlacement> next;
    for (const ShowPlacement &entry : now) {
        const auto sent = m_sent.find(entry.fixtureId);
        if (sent == m_sent.end() || !(sent->second == entry))
            changes.placements.append(entry);
        next.emplace(entry.fixtureId, entry);
    }
    for (const auto &[id, entry] : m_sent) {
        if (!next.contains(id))
            changes.removed.append(id);
    }
    // Replaced even when there is nobody to send to, because onBackupJoined() builds the whole
    // state from it.
    m_sent = std::move(next);
    if (m_outputChanged)
        changes.output = m_output;
    m_outputChanged = false;
    if (changes.placements.isEmpty() && changes.removed.isEmpty() && !changes.output)
        return;
    broadcast(changes);
}

void ShowStateSync::onMessage(const ShowStateMessage &message)
{
    // Drops what does not come from the master being followed, such as a late message of the
    // previous one.
    if (m_master || message.peerId != m_masterId)
        return;
    const bool whole = message.kind == ShowStateMessage::Kind::Whole;
    // Only the first whole state of a master can replace this controller's own placements;
    // later ones (after a reconnection) replace what was followed.
    const bool replacesOwn = whole && !m_wholeReceived && replacesOwnPlacements(message.placements);
    // The flag is set only after replacesOwn has been worked out, which depends on its old value.
    // That comparison also has to come before the signals below, whose receivers may change the
    // placements it reads.
    if (whole) {
        m_wholeReceived = true;
        qCInfo(lcShowState) << "Whole show state of" << message.placements.size()
                            << "fixtures received from master" << Qt::hex << message.peerId;
    }
    Q_EMIT placementsFollowed(message.placements, message.removed, whole);
    if (message.output)
        Q_EMIT outputFollowed(*message.output);
    publishState(message, replacesOwn);
}

// Looks only at this controller's own ids: one that the master lacks or places differently gives
// true, extra ones of the master do not count. With 1 and 2 here, a master with the same 1 and 2
// plus 3 gives false, one with only 1 gives true.
bool ShowStateSync::replacesOwnPlacements(const QList<ShowPlacement> &placements) const
{
    const QHash<qint64, FixtureSettings> own = m_source.ownPlacements();
    if (own.isEmpty())
        return false;
    QHash<qint64, FixtureSettings> theirs;
    for (const ShowPlacement &entry : placements)
        theirs.insert(entry.fixtureId, entry.placement);
    for (auto it = own.cbegin(); it != own.cend(); ++it) {
        const auto found = theirs.constFind(it.key());
        if (found == theirs.cend() || !(*found == it.value()))
            return true;
    }
    return false;
}

void ShowStateSync::publishState(const ShowStateMessage &message, bool replacesOwn)
{
    Message<Event::ShowState> event;
    auto &payload = event.payload;
    payload.following = true;
    // The event's id is signed: one of 2^63 or more shows up as a negative number with the same
    // bits.
    payload.masterId = qint64(m_masterId);
    payload.masterName = m_masterName;
    payload.whole = message.kind == ShowStateMessage::Kind::Whole;
    payload.replacesOwn = replacesOwn;
    payload.placements = message.placements;
    payload.removed = message.removed;
    publish(event);
}
