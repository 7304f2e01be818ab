#include "peercontroller.h"

#include <QHostInfo>
#include <QMetaEnum>
#include <QNetworkInterface>
#include <QRandomGenerator>
#include <QThread>
#include <QTimer>
#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <vector>

#include <libtez/network/networkthreadinterface.h>

using namespace Qt::StringLiterals;
using namespace MessageCatalog;

Q_LOGGING_CATEGORY(lcPeer, "libtez.peer")
Q_LOGGING_CATEGORY(lcPeerRx, "libtez.peer.rx")
Q_LOGGING_CATEGORY(lcPeerTx, "libtez.peer.tx")


namespace {

constexpr qsizetype kInterfaceAddressOffset = 16;
constexpr qsizetype kHostNameOffset = 48;
constexpr qsizetype kHostNameMaxBytes = 64;
constexpr qint64 kAdmissionWindowMs = 1000;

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
        const qint64 id = QString(hardwareAddress).remove(u':').toLongLong(&ok, 16);
        if (ok)
            return TezPeerId(id);
    }
    return 0;
}

TezPeerId readPeerId(QByteArrayView payload)
{
    return qFromLittleEndian<quint64>(payload.data());
}

} // namespace

PeerController::PeerController(NetworkThreadInterface *network, QObject *parent)
    : QObject(parent)
    , m_network(network)
    , m_announcementTimer(new QTimer(this))
    , m_masterHealthTimer(new QTimer(this))
    , m_failoverTimer(new QTimer(this))
    , m_statePublicationTimer(new QTimer(this))
    , m_startTimer(new QTimer(this))
    , m_peerTimeoutTimer(new QTimer(this))
    , m_ignoredReport(new QTimer(this))
{
    m_ownId = idFromEthernetAddress();
    while (m_ownId == 0) {
        m_ownId = QRandomGenerator::global()->generate64();
        qCWarning(lcPeer)
                << "Peer ID not determined based on Ethernet MAC address. Using random ID instead:"
                << m_ownId;
    }
    qCDebug(lcPeer) << "Our peer ID" << m_ownId << Qt::hex << m_ownId;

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
    m_statePublicationTimer->setInterval(kStatePublicationIntervalMs);
    connect(m_statePublicationTimer, &QTimer::timeout, this, &PeerController::serializeState);
    m_statePublicationTimer->start();
    m_startTimer->setSingleShot(true);
    connect(m_startTimer, &QTimer::timeout, this,
            &PeerController::startingAnnouncementAndOperation);
    // Precise: a coarse timer may fire early, and the sweep would find nothing due.
    m_peerTimeoutTimer->setSingleShot(true);
    m_peerTimeoutTimer->setTimerType(Qt::PreciseTimer);
    connect(m_peerTimeoutTimer, &QTimer::timeout, this, &PeerController::peerTimeout);
    m_admissionWindow.start();
    m_ignoredReport->setSingleShot(true);
    m_ignoredReport->setInterval(kIgnoredReportIntervalMs);
    connect(m_ignoredReport, &QTimer::timeout, this, &PeerController::reportIgnoredPeers);

    subscribe<Command::PeerController>(this, &PeerController::onMessageReceived);
}

QHostAddress PeerController::interfaceAddress() const
{
    return m_network->getMulticastInterfaceAddress4();
}

PeerController::~PeerController() = default;

void PeerController::participate()
{
    setState(Initialize);
}

void PeerController::setMaximumPeerCount(int count)
{
    Q_ASSERT(thread() == QThread::currentThread());
    m_maximumPeerCount = std::max(0, count);
}

void PeerController::setMaximumNewPeersPerSecond(int count)
{
    Q_ASSERT(thread() == QThread::currentThread());
    m_maximumNewPeersPerSecond = std::max(0, count);
}

int PeerController::announcementIntervalMs() const
{
    return m_announcementTimer->interval();
}

void PeerController::setState(State state)
{
    if (m_state == state || (m_state == Idle && state != Initialize)
        || (m_state == Initialize && state != Started)) {
        return;
    }
    const State previous = m_state;
    m_state = state;
    if (previous == Master)
        Q_EMIT higherPriorityMasterAlive();

    switch (state) {
    case Initialize:
        m_initialisedAt.start();
        // Without the segment the delay starts once it is reachable again.
        if (m_segmentReachable)
            m_startTimer->start(kInitialisationDelayMs);
        break;
    case Started:
        qCInfo(lcPeer) << "STARTED";
        break;
    case ColdBackup:
    case HotBackup:
        qCInfo(lcPeer) << (state == ColdBackup ? "COLD BACKUP" : "HOT BACKUP");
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

void PeerController::startingAnnouncementAndOperation()
{
    // A direct call stands for the pending delay; without the segment there is nothing to start.
    m_startTimer->stop();
    if (!m_segmentReachable)
        return;
    setState(Started);
    sendAnnouncement();
    m_announcementTimer->start();
    updatePeerState();
    serializeState();
}

// The lowest of the candidates for the master's succession: the peers other than the master and,
// once this controller has left the start-up states, the own id unless it is the master id. 0
// when there is none. Only the one or two lowest entries of the table are looked at, so the
// election costs a few comparisons whatever the table holds.
TezPeerId PeerController::electionLeader() const
{
    auto lowest = m_peers.begin();
    if (lowest != m_peers.end() && lowest->first == m_masterId)
        ++lowest;
    const TezPeerId peer = lowest == m_peers.end() ? 0 : lowest->first;
    if (m_state >= ColdBackup && m_ownId != m_masterId && (peer == 0 || m_ownId < peer))
        return m_ownId;
    return peer;
}

void PeerController::updatePeerState()
{
    // A master is only displaced by the collision rule. In Idle and Initialize setState refuses
    // whatever is decided here.
    if (m_state == Master)
        return;
    const TezPeerId leader = electionLeader();
    if (leader == 0 || leader == m_ownId)
        setState(m_masterId == 0 ? Master : HotBackup);
    else if (m_ownId != m_masterId)
        setState(ColdBackup);
}

void PeerController::parseMasterHealthPacket(TezPacket packet)
{
    const QByteArrayView payload = packet.payload();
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
        if (m_ownId < sender) {
            qCWarning(lcPeerRx) << "Master collision detected! Peer" << Qt::hex << sender
                                << "has lower priority, continue operation as master";
        } else {
            qCWarning(lcPeerRx) << "Master collision detected! Peer" << Qt::hex << sender
                                << "has higher priority, stopping operation as master";
            m_masterId = sender;
            Q_EMIT higherPriorityMasterAlive();
            Q_EMIT masterChanged(sender);
            setState(ColdBackup);
            updatePeerState();
            serializeState();
        }
    } else if (sender == m_masterId) {
        // Without the segment this controller takes no part, failover included.
        if (m_segmentReachable)
            m_failoverTimer->start();
    } else if (sender < m_masterId) {
        qCWarning(lcPeerRx) << "Master collision detected! Peer" << Qt::hex << sender
                            << "has higher priority, leaving master" << m_masterId;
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
    const QByteArrayView payload = QByteArrayView(packet.payload()).first(kHostPresenceSize);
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
            qFromLittleEndian<quint32>(payload.data() + kInterfaceAddressOffset));
    QByteArrayView name = payload.sliced(kHostNameOffset);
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
    const QByteArray name = hostName.toUtf8().left(kHostNameMaxBytes);
    std::memcpy(payload.data() + kHostNameOffset, name.constData(), size_t(name.size()));
    return payload;
}

void PeerController::sendAnnouncement()
{
    TezPacket packet(TezPacket::PacketType::HostPresence);
    packet.append(hostPresencePayload(m_ownId, QHostInfo::localHostName(), interfaceAddress()));
    send(packet);
}

void PeerController::sendMasterHealth()
{
    QByteArray payload(kMasterHealthSize, '\0');
    qToLittleEndian<quint64>(m_ownId, payload.data());
    TezPacket packet(TezPacket::PacketType::MasterHealth);
    packet.append(payload);
    send(packet);
}

void PeerController::send(const TezPacket &packet)
{
    if (!m_segmentReachable)
        return;
    // An empty address and port 0: the transport sends it to the group.
    Q_EMIT m_network->transmitGroupDatagram(packet.toDatagram(QHostAddress(), 0));
}

void PeerController::failover()
{
    qCDebug(lcPeer) << "Failover! No master health received";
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
    if (const auto known = m_peers.find(id); known != m_peers.end()) {
        // A later deadline: the timer, armed for the earliest one, needs no change.
        known->second.expiry = QDeadlineTimer(kPeerTimeoutMs, Qt::PreciseTimer);
        return;
    }
    if (!admitsNewPeer()) {
        ignoreNewPeer();
        return;
    }
    qCDebug(lcPeer) << "Found new peer" << Qt::hex << id;
    PeerInfo info;
    info.expiry = QDeadlineTimer(kPeerTimeoutMs, Qt::PreciseTimer);
    info.peerId = id;
    info.address = address;
    info.hostName = hostName;
    m_peers.emplace(id, std::move(info));
    Q_EMIT peerCountChanged(int(m_peers.size()));
    updatePeerState();
    serializeState();
    // Every other deadline is earlier: an armed timer stays as it is.
    if (!m_peerTimeoutTimer->isActive())
        armPeerTimeout();
}

bool PeerController::admitsNewPeer()
{
    if (m_admissionWindow.hasExpired(kAdmissionWindowMs)) {
        m_admissionWindow.start();
        m_admittedInWindow = 0;
    }
    if (m_admittedInWindow >= m_maximumNewPeersPerSecond
        || m_peers.size() >= std::size_t(m_maximumPeerCount))
        return false;
    ++m_admittedInWindow;
    return true;
}

void PeerController::ignoreNewPeer()
{
    ++m_ignoredPeers;
    if (!m_ignoredReport->isActive())
        reportIgnoredPeers();
}

// At most one warning per interval; the ids ignored in the quiet time after one are counted in
// the next, which the quiet time's end writes if there were any.
void PeerController::reportIgnoredPeers()
{
    if (m_ignoredPeers == 0)
        return;
    qCWarning(lcPeer).nospace() << "Ignored host presence packets of " << m_ignoredPeers
                                << " new peer ids: the limits are " << m_maximumPeerCount
                                << " known peers and " << m_maximumNewPeersPerSecond
                                << " new ones per second";
    m_ignoredPeers = 0;
    m_ignoredReport->start();
}

// Arms the one peer timer for the earliest deadline in the table, naming that peer.
void PeerController::armPeerTimeout()
{
    const PeerInfo *earliest = nullptr;
    for (const auto &[id, info] : m_peers) {
        if (!earliest || info.expiry < earliest->expiry)
            earliest = &info;
    }
    if (!earliest) {
        m_peerTimeoutTimer->stop();
        return;
    }
    m_peerTimeoutTimer->setProperty("peerId", QVariant::fromValue<quint64>(earliest->peerId));
    // Rounded up to whole milliseconds, so the peer is due when the timer fires.
    m_peerTimeoutTimer->start(int(earliest->expiry.remainingTime()));
}

// The timer that fired names the peer it was armed for; that peer may have announced itself
// since, and others may be due with it: every peer whose deadline has passed times out.
void PeerController::peerTimeout()
{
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
    std::vector<TezPeerId> due;
    for (const auto &[peerId, info] : m_peers) {
        if (info.expiry.hasExpired())
            due.push_back(peerId);
    }
    for (const TezPeerId peerId : due) {
        qCDebug(lcPeer) << "Timeout!";
        removePeer(peerId);
    }
    armPeerTimeout();
}

void PeerController::removePeer(TezPeerId id)
{
    if (id == m_masterId)
        m_masterId = 0;
    const auto entry = m_peers.find(id);
    if (entry == m_peers.end())
        return;
    qCDebug(lcPeer) << "Removing peer" << Qt::hex << id;
    m_peers.erase(entry);
    Q_EMIT peerCountChanged(int(m_peers.size()));
    updatePeerState();
    serializeState();
}

void PeerController::setSegmentReachable(bool reachable)
{
    if (reachable == m_segmentReachable)
        return;
    m_segmentReachable = reachable;
    if (reachable) {
        qCInfo(lcPeer) << "Segment reachable";
        if (m_state == Initialize) {
            const qint64 restOfDelay = kInitialisationDelayMs - m_initialisedAt.elapsed();
            const int listenMs = int(std::max<qint64>(kReachableListenMs, restOfDelay));
            qCInfo(lcPeer) << "Listening for" << listenMs << "ms before the election";
            m_startTimer->start(listenMs);
        }
        return;
    }

    qCInfo(lcPeer) << "Segment unreachable: no announcements, no mastership";
    m_startTimer->stop();
    m_announcementTimer->stop();
    m_masterHealthTimer->stop();
    m_failoverTimer->stop();
    // Back to the state that applies no election result; leaving Master stops the streams.
    // Before participate() it stays Idle.
    if (m_state >= Started)
        setState(Initialize);
    // Unheard, a master is no longer known; on return the listening learns it anew.
    if (m_masterId != 0) {
        m_masterId = 0;
        Q_EMIT masterChanged(0);
        serializeState();
    }
}

void PeerController::onMessageReceived(const Message<Command::PeerController> &message)
{
    if (message.header.action == Action::Start)
        setState(Initialize);
}

void PeerController::serializeState()
{
    Message<Event::PeerController> message;
    auto &payload = message.payload;
    payload.stateName = QString::fromLatin1(QMetaEnum::fromType<State>().valueToKey(m_state));
    payload.ownId = qint32(quint32(m_ownId));
    payload.masterId = qint32(quint32(m_masterId));
    for (const auto &[id, info] : m_peers)
        payload.peers.append(PeerState { qint32(quint32(id)), info.address.toString(), info.hostName });
    payload.interfaceAddress = interfaceAddress().toString();
    payload.hostName = QHostInfo::localHostName();
    publish(message);
}
