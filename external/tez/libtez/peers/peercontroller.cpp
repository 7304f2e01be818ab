/*
 * Elects one master among the controllers in the multicast group, the lowest id having priority.
 * Host presence packets fill the peer table and master health packets tell who leads; both arrive
 * as signals of the network thread object. updatePeerState() turns that knowledge into a role, and
 * setState() enters it and switches the timers that belong to it. Backups wait for the master's
 * health packets, and when these stay away failover() forgets the master and elects again. A
 * master id of 0 means that none is known. Changes are published as a snapshot by
 * serializeState().
 */
#include "peercontroller.h"

#include <QHostInfo>
#include <QMetaEnum>
#include <QNetworkInterface>
#include <QRandomGenerator>
#include <QTimer>
#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <vector>

#include <libtez/network/networkthreadinterface.h>
#include <libtez/network/udpnetworkthread.h>

using namespace Qt::StringLiterals;
using namespace MessageCatalog;

Q_LOGGING_CATEGORY(lcPeer, "libtez.peer")
Q_LOGGING_CATEGORY(lcPeerRx, "libtez.peer.rx")
Q_LOGGING_CATEGORY(lcPeerTx, "libtez.peer.tx")

TezPeerId PeerController::s_localPeerId = 0;

namespace {

constexpr qsizetype kInterfaceAddressOffset = 16;
// The name field covers bytes 48 to 111, so kHostPresenceSize has to be at least 48 + 64 = 112 for
// the copy in hostPresencePayload() to stay inside the payload.
constexpr qsizetype kHostNameOffset = 48;
constexpr qsizetype kHostNameMaxBytes = 64;

// The id of the first Ethernet interface with a readable hardware address: its six bytes, the
// first one most significant. 0 when there is none.
TezPeerId idFromEthernetAddress()
{
    const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &interface : interfaces) {
        if (interface.type() != QNetworkInterface::Ethernet)
            continue;
        const QString hardwareAddress = interface.hardwareAddress();
        if (hardwareAddress.isEmpty())
            continue;
        bool ok = false;
        // Without its colons the address is read as one hexadecimal number: 00:11:22:33:44:55
        // becomes 0x1122334455. remove() changes the string in place, hence the copy.
        const qint64 id = QString(hardwareAddress).remove(u':').toLongLong(&ok, 16);
        if (ok)
            return TezPeerId(id);
    }
    return 0;
}

// Reads eight bytes without looking at the size, so callers check the payload length first.
TezPeerId readPeerId(const QByteArray &payload)
{
    return qFromLittleEndian<quint64>(payload.constData());
}

} // namespace

PeerController::PeerController(QObject *parent)
    : QObject(parent)
    , m_announcementTimer(new QTimer(this))
    , m_masterHealthTimer(new QTimer(this))
    , m_failoverTimer(new QTimer(this))
    , m_statePublicationTimer(new QTimer(this))
{
    m_ownId = idFromEthernetAddress();
    // A loop rather than a single draw, because 0 is reserved for "no master" and the generator
    // may return it too.
    while (m_ownId == 0) {
        m_ownId = QRandomGenerator::global()->generate64();
        qCWarning(lcPeer)
                << "Peer ID not determined based on Ethernet MAC address. Using random ID instead:"
                << m_ownId;
    }
    qCDebug(lcPeer) << "Our peer ID" << m_ownId << Qt::hex << m_ownId;
    // The static copy is shared by the whole process; a further PeerController would overwrite it.
    s_localPeerId = m_ownId;

    NetworkThreadInterface *network = UdpNetworkThread::instance();
    connect(network, &NetworkThreadInterface::gotHostPresencePacket, this,
            &PeerController::parseHostPresencePacket);
    connect(network, &NetworkThreadInterface::gotMasterHealthPacket, this,
            &PeerController::parseMasterHealthPacket);

    // Announcements are spread over 100 to 199 ms so that controllers started together do not
    // keep sending at the same moments.
    m_announcementTimer->setInterval(100 + QRandomGenerator::global()->bounded(100));
    connect(m_announcementTimer, &QTimer::timeout, this, &PeerController::sendAnnouncement);
    // Precise: a coarse timer may end 5 % late, and the failover time is the product.
    m_masterHealthTimer->setTimerType(Qt::PreciseTimer);
    m_masterHealthTimer->setInterval(kMasterHealthIntervalMs);
    connect(m_masterHealthTimer, &QTimer::timeout, this, &PeerController::sendMasterHealth);
    m_failoverTimer->setTimerType(Qt::PreciseTimer);
    m_failoverTimer->setInterval(kFailoverIntervalMs);
    connect(m_failoverTimer, &QTimer::timeout, this, &PeerController::failover);
    // Besides the publication on changes, the state goes out at a fixed interval, so a subscriber
    // that comes late still learns it.
    m_statePublicationTimer->setInterval(kStatePublicationIntervalMs);
    connect(m_statePublicationTimer, &QTimer::timeout, this, &PeerController::serializeState);
    m_statePublicationTimer->start();

    subscribe<Command::PeerController>(this, &PeerController::onMessageReceived);
}

PeerController::~PeerController() = default;

void PeerController::participate()
{
    setState(Initialize);
}

int PeerController::announcementIntervalMs() const
{
    return m_announcementTimer->interval();
}

void PeerController::setState(State state)
{
    // Start-up has one path: Idle leads only to Initialize, and Initialize only to Started.
    // Elections set off by packets that arrive earlier therefore change no state, though the peers
    // and the master they bring are remembered.
    if (m_state == state || (m_state == Idle && state != Initialize)
        || (m_state == Initialize && state != Started)) {
        return;
    }
    const State previous = m_state;
    m_state = state;
    if (previous == Master)
        Q_EMIT higherPriorityMasterAlive();

    switch (state) {
    // Packets received during this delay already fill the peer table and the master id, so the
    // first election can take them into account. With this object as context, the call is dropped
    // if the controller is destroyed first.
    case Initialize:
        QTimer::singleShot(kInitialisationDelayMs, Qt::CoarseTimer, this,
                           &PeerController::startingAnnouncementAndOperation);
        break;
    case Started:
        qCInfo(lcPeer) << "STARTED";
        break;
    case ColdBackup:
    case HotBackup:
        qCInfo(lcPeer) << (state == ColdBackup ? "COLD BACKUP" : "HOT BACKUP");
        // start() on a running timer begins the interval anew, so a change between the two backup
        // roles also grants the master a full interval.
        m_failoverTimer->start();
        m_masterHealthTimer->stop();
        break;
    case Master:
        qCInfo(lcPeer) << "MASTER";
        m_failoverTimer->stop();
        m_masterHealthTimer->start();
        // The first health packet goes out at once rather than one interval later, so backups
        // learn the new master as early as possible.
        sendMasterHealth();
        m_masterId = m_ownId;
        Q_EMIT electedAsMaster();
        Q_EMIT masterChanged(m_ownId);
        break;
    case Idle:
        break;
    }

    Q_EMIT stateChanged();
    serializeState();
}

// Started has to be set before the election, since setState() refuses the backup and master roles
// while in Initialize. The first announcement leaves at once instead of one timer interval later.
void PeerController::startingAnnouncementAndOperation()
{
    setState(Started);
    sendAnnouncement();
    m_announcementTimer->start();
    updatePeerState();
    serializeState();
}

// Chooses the role from the sorted ids of everyone but the current master. With own id 5 and peers
// 3 and 9: while 3 is master, 5 and 9 remain and 5 comes first, which gives HotBackup. With no
// master known, 3 comes first and the result is ColdBackup. Once 3 is removed as well, 5 leads and
// becomes Master.
void PeerController::updatePeerState()
{
    std::vector<TezPeerId> candidates;
    candidates.reserve(m_peers.size() + 1);
    for (const auto &entry : m_peers)
        candidates.push_back(entry.first);
    // The own id competes only once this controller has left the start-up states.
    if (m_state >= ColdBackup)
        candidates.push_back(m_ownId);
    std::erase(candidates, m_masterId);
    std::sort(candidates.begin(), candidates.end());

    // A master never gives up its role here; that happens in parseMasterHealthPacket(), when a
    // lower id claims to be master.
    if (m_state == Master)
        return;
    // An empty list means that nobody competes, for instance at the first election of a lone
    // controller, whose own id is not yet a candidate.
    if (candidates.empty() || candidates.front() == m_ownId)
        setState(m_masterId == 0 ? Master : HotBackup);
    else if (m_ownId != m_masterId)
        setState(ColdBackup);
}

void PeerController::parseMasterHealthPacket(TezPacket packet)
{
    const QByteArray &payload = packet.payload();
    if (payload.size() < 8)
        return;
    const TezPeerId sender = readPeerId(payload);
    if (sender == m_ownId)
        return;
    if (sender == 0) {
        // No controller has id 0: as a master id it reads as "none", and every such packet
        // would make this controller elect a master anew.
        if (!m_warnedMasterHealthIdZero) {
            qCWarning(lcPeerRx) << "Ignoring master health packets with peer id 0";
            m_warnedMasterHealthIdZero = true;
        }
        return;
    }

    if (m_masterId == 0) {
        m_masterId = sender;
        Q_EMIT masterChanged(sender);
        qCDebug(lcPeerRx) << "Elected new master" << Qt::hex << sender;
        updatePeerState();
        serializeState();
    } else if (m_state == Master) {
        // The lower id keeps the role: as master with id 5, a packet from 9 changes nothing, while
        // one from 3 makes this controller step down.
        if (m_ownId < sender) {
            qCWarning(lcPeerRx) << "Master collision detected! Peer" << Qt::hex << sender
                                << "has lower priority, continue operation as master";
        } else {
            qCWarning(lcPeerRx) << "Master collision detected! Peer" << Qt::hex << sender
                                << "has higher priority, stopping operation as master";
            m_masterId = sender;
            Q_EMIT higherPriorityMasterAlive();
            Q_EMIT masterChanged(sender);
            // The step down must come before the election, because updatePeerState() returns early
            // for a master. The election may then raise ColdBackup to HotBackup.
            setState(ColdBackup);
            updatePeerState();
            serializeState();
        }
    } else if (sender == m_masterId) {
        // A health packet from the current master puts failover() off by another full interval.
        m_failoverTimer->start();
    } else if (sender < m_masterId) {
        qCWarning(lcPeerRx) << "Master collision detected! Peer" << Qt::hex << sender
                            << "has higher priority, leaving master" << m_masterId;
        // Backups move to the lower id too, so when two masters are active they all end up
        // following the same one.
        m_masterId = sender;
        Q_EMIT masterChanged(sender);
        updatePeerState();
        serializeState();
    } else {
        qCWarning(lcPeerRx) << "Master collision detected! Peer" << Qt::hex << sender
                            << "has lower priority, keeping master" << m_masterId;
    }
    qCDebug(lcPeerRx) << "Master health packet from " << sender << " received";
}

void PeerController::parseHostPresencePacket(TezPacket packet)
{
    if (packet.payload().size() < kHostPresenceSize)
        return;
    // Longer packets are accepted and their surplus ignored; the size check above is what makes
    // first() valid.
    const QByteArray payload = packet.payload().first(kHostPresenceSize);
    const TezPeerId id = readPeerId(payload);
    if (id == m_ownId)
        return;
    if (id == 0) {
        if (!m_warnedHostPresenceIdZero) {
            qCWarning(lcPeerRx) << "Ignoring host presence packets with peer id 0";
            m_warnedHostPresenceIdZero = true;
        }
        return;
    }

    const QHostAddress address(
            qFromLittleEndian<quint32>(payload.constData() + kInterfaceAddressOffset));
    QByteArrayView name = QByteArrayView(payload).sliced(kHostNameOffset);
    // The name ends at the first zero byte, or at the end of the payload when it fills the field
    // without a terminator.
    if (const qsizetype end = name.indexOf('\0'); end >= 0)
        name = name.first(end);
    const QString hostName = QString::fromUtf8(name);
    qCDebug(lcPeerRx) << "Host presence packet from " << hostName << " received";
    addPeer(id, hostName, address);
}

QByteArray PeerController::hostPresencePayload(TezPeerId id, const QString &hostName,
                                               const QHostAddress &interfaceAddress)
{
    QByteArray payload(kHostPresenceSize, '\0');
    qToLittleEndian<quint64>(id, payload.data());
    qToLittleEndian<quint32>(interfaceAddress.toIPv4Address(),
                             payload.data() + kInterfaceAddressOffset);
    // The limit counts UTF-8 bytes, not characters, so a long name may be cut within a character.
    // Shorter names are followed by the zeros the payload was filled with.
    const QByteArray name = hostName.toUtf8().left(kHostNameMaxBytes);
    std::memcpy(payload.data() + kHostNameOffset, name.constData(), size_t(name.size()));
    return payload;
}

void PeerController::sendAnnouncement()
{
    TezPacket packet(TezPacket::PacketType::HostPresence);
    packet.append(hostPresencePayload(
            m_ownId, QHostInfo::localHostName(),
            UdpNetworkThread::instance()->getMulticastInterfaceAddress4()));
    send(packet);
}

void PeerController::sendMasterHealth()
{
    // The id takes the first eight bytes, the only ones parseMasterHealthPacket() reads; the rest
    // stays zero.
    QByteArray payload(kMasterHealthSize, '\0');
    qToLittleEndian<quint64>(m_ownId, payload.data());
    TezPacket packet(TezPacket::PacketType::MasterHealth);
    packet.append(payload);
    send(packet);
}

// The datagram travels over a connection that the network thread makes in run(); a packet sent
// before that reaches no socket.
void PeerController::send(const TezPacket &packet)
{
    // An empty address and port 0: the transport sends it to the group.
    Q_EMIT UdpNetworkThread::instance()->transmitGroupDatagram(packet.toDatagram(QHostAddress(), 0));
}

void PeerController::failover()
{
    qCDebug(lcPeer) << "Failover! No master health received";
    // A master that never announced itself is missing from the peer table. removePeer() then only
    // clears the master id and returns without an election, which is why one follows below.
    removePeer(m_masterId);
    // Removing a known master runs the election, which may have made this controller master;
    // it then stays its own master instead of announcing that no master is known.
    if (m_state != Master) {
        m_masterId = 0;
        Q_EMIT masterChanged(0);
    }
    updatePeerState();
    serializeState();
}

void PeerController::addPeer(TezPeerId id, const QString &hostName, const QHostAddress &address)
{
    if (id == m_ownId)
        return;
    // A known peer only has its timeout restarted, so repeated announcements cause neither an
    // election nor a publication.
    if (const auto known = m_peers.find(id); known != m_peers.end()) {
        known->second.timer->start();
        return;
    }
    qCDebug(lcPeer) << "Found new peer" << Qt::hex << id;
    PeerInfo info;
    info.timer = std::make_unique<QTimer>();
    info.timer->setInterval(kPeerTimeoutMs);
    info.timer->setProperty("peerId", QVariant::fromValue<quint64>(id));
    connect(info.timer.get(), &QTimer::timeout, this, &PeerController::peerTimeout);
    info.peerId = id;
    info.address = address;
    info.hostName = hostName;
    // The pointer is taken before info is moved into the map; the timer object itself stays where
    // it is.
    QTimer *timer = info.timer.get();
    m_peers.emplace(id, std::move(info));
    Q_EMIT peerCountChanged(int(m_peers.size()));
    updatePeerState();
    serializeState();
    timer->start();
}

void PeerController::peerTimeout()
{
    // One slot serves the timers of all peers: sender() tells which one fired, and the property
    // set in addPeer() names its peer. A direct call has no sender and ends here.
    auto *timer = qobject_cast<QTimer *>(sender());
    if (!timer) {
        qCWarning(lcPeer) << "peerTimeout(): sender is not a QTimer";
        return;
    }
    const QVariant id = timer->property("peerId");
    if (!id.isValid()) {
        qCWarning(lcPeer) << "peerTimeout(): peerId property invalid";
        return;
    }
    qCDebug(lcPeer) << "Timeout!";
    removePeer(id.value<quint64>());
}

void PeerController::removePeer(TezPeerId id)
{
    // Cleared before the lookup, so that the election below no longer counts the peer as master,
    // and so that a master outside the table is forgotten too.
    if (id == m_masterId)
        m_masterId = 0;
    const auto entry = m_peers.find(id);
    if (entry == m_peers.end())
        return;
    qCDebug(lcPeer) << "Removing peer" << Qt::hex << id;
    // The timer may be the one whose timeout is being handled right now.
    QTimer *timer = entry->second.timer.release();
    // After release() the map entry owns no timer, so erase() cannot destroy it during its own
    // signal. It is stopped now and deleted later by the event loop.
    timer->stop();
    timer->deleteLater();
    m_peers.erase(entry);
    Q_EMIT peerCountChanged(int(m_peers.size()));
    updatePeerState();
    serializeState();
}

void PeerController::onMessageReceived(const Message<Command::PeerController> &message)
{
    // Start has the same effect as participate(); other actions are ignored.
    if (message.header.action == Action::Start)
        setState(Initialize);
}

void PeerController::serializeState()
{
    Message<Event::PeerController> message;
    auto &payload = message.payload;
    // The published name is the enumerator's own identifier, so renaming a state changes what
    // subscribers receive.
    payload.stateName = QString::fromLatin1(QMetaEnum::fromType<State>().valueToKey(m_state));
    // Only the low 32 bits of an id are published: 0x1122334455 appears as 0x22334455, or
    // 573785173. Values from 0x80000000 up turn negative, and ids that differ only in higher bits
    // look alike.
    payload.ownId = qint32(quint32(m_ownId));
    payload.masterId = qint32(quint32(m_masterId));
    for (const auto &[id, info] : m_peers)
        payload.peers.append(PeerState { qint32(quint32(id)), info.address.toString(), info.hostName });
    payload.interfaceAddress = UdpNetworkThread::instance()->getMulticastInterfaceAddress4().toString();
    payload.hostName = QHostInfo::localHostName();
    publish(message);
}
