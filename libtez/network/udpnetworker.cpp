#include "udpnetworker.h"

#include <QDebug>
#include <QNetworkInterface>
#include <QThread>
#include <QUdpSocket>
#include <QVariant>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include <libtez/network/tezpacket.h>
#include <libtez/network/throttledwarning.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

Q_LOGGING_CATEGORY(lcNetworkUdp, "libtez.network.udp")

namespace {

// Received datagrams go to the consumer in batches of this many (or fewer, when the socket runs
// dry), so that it can start while the socket is still being drained.
constexpr qsizetype kHandOverBatch = 256;
// At most this many are read from one socket before the event loop gets a turn (the other
// socket, the writes, the watcher): under an endless flood the drain still ends. The socket
// stays readable, so the rest follows on the next turn.
constexpr qsizetype kMaxDatagramsPerRead = 16384;
// A burst of status requests (a new master's warm-up asks every fixture at once) is answered
// while it is still being written: the status socket is read after this many writes, so that
// the answers do not pile up in its receive buffer until the burst ends.
constexpr int kWritesPerStatusRead = 16;
// How often what failed (the lock, a bind, a join) is tried again.
constexpr auto kRetryInterval = 1s;

// A data packet with the status request flag (bit 7 of payload byte 9): it asks for an answer.
bool isStatusRequest(const QNetworkDatagram &dgram)
{
    constexpr qsizetype kFlagsAt = TezPacket::kHeaderSize + 9;
    const QByteArray data = dgram.data();
    return data.size() > kFlagsAt && (quint8(data.at(kFlagsAt)) & 0x80) != 0
            && TezPacket::checkPacketType(dgram) == TezPacket::PacketType::Data;
}

} // namespace

UdpNetworker::UdpNetworker(QObject *parent)
    : NetworkController(nullptr)
    , m_groupAddress(u"239.84.69.90"_s)
    , m_groupReceiveSocket(new QUdpSocket(this))
    , m_statusReceiveSocket(new QUdpSocket(this))
    , m_writeSocket(new QUdpSocket(this))
    , m_probeSocket(new QUdpSocket(this))
    , m_watcher(new InterfaceWatcher(this))
    , m_lock(u"tez-controller-ports-%1-%2"_s.arg(kGroupPort).arg(kStatusPort))
    , m_retry(this)
    , m_writeErrors(new ThrottledWarning(lcNetworkUdp, 1s, this))
    , m_receiveOverflow(new ThrottledWarning(lcNetworkUdp, 1s, this))
    , m_paceTimer(this)
{
    Q_UNUSED(parent);
    m_clock.start();
    m_batch.reserve(kHandOverBatch);
    const auto setUp = [this](SlotIndex index, QUdpSocket *socket, quint16 port, const char *what,
                              bool joins) {
        Slot &slot = m_slots[index];
        slot.socket = socket;
        slot.port = port;
        slot.what = what;
        slot.joins = joins;
    };
    setUp(GroupSlot, m_groupReceiveSocket, kGroupPort, "group receive socket", true);
    setUp(StatusSlot, m_statusReceiveSocket, kStatusPort, "status receive socket", true);
    setUp(WriteSlot, m_writeSocket, 0, "write socket", true);
    setUp(ProbeSlot, m_probeSocket, 0, "probe socket", false);
    m_retry.setInterval(kRetryInterval);
    connect(&m_retry, &QTimer::timeout, this, &UdpNetworker::retryFailed);
    m_paceTimer.setSingleShot(true);
    m_paceTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_paceTimer, &QTimer::timeout, this, &UdpNetworker::releaseHeldRequests);

    // Made in the thread (and so the network namespace) that makes the transport. A timer
    // started here moves with the transport into its thread.
    takeLock();
    for (Slot &slot : m_slots)
        bindSlot(slot);
    connect(m_groupReceiveSocket, &QUdpSocket::readyRead, this,
            &UdpNetworker::readPendingDatagrams);
    connect(m_statusReceiveSocket, &QUdpSocket::readyRead, this,
            &UdpNetworker::readPendingDatagrams);
    connect(m_watcher, &InterfaceWatcher::statusChanged, this,
            &UdpNetworker::onInterfaceStatusChanged);
    updateState();
}

UdpNetworker::~UdpNetworker()
{
    qCDebug(lcNetworkUdp) << "Deleting UdpNetworker " << QThread::currentThreadId();
    // The ports go before the lock does: a controller that takes the lock next binds them alone.
    m_groupReceiveSocket->close();
    m_statusReceiveSocket->close();
    m_lock.unlock();
}

void UdpNetworker::takeLock()
{
    if (m_lock.isHeld())
        return;
    QString problem;
    switch (m_lock.tryLock()) {
    case ControllerLock::Result::Taken:
        if (!m_lockProblem.isEmpty()) {
            qCInfo(lcNetworkUdp).noquote()
                    << u"The Tez ports %1 and %2 are free again"_s.arg(kGroupPort).arg(kStatusPort);
        }
        m_lockProblem.clear();
        return;
    case ControllerLock::Result::HeldElsewhere:
        problem = u"Another controller on this host already uses the Tez ports %1 and %2"_s.arg(
                kGroupPort).arg(kStatusPort);
        break;
    case ControllerLock::Result::Failed:
        problem = u"Cannot make sure that no other controller on this host uses the Tez ports "
                  u"%1 and %2: %3"_s.arg(kGroupPort).arg(kStatusPort).arg(m_lock.errorString());
        break;
    }
    if (problem != m_lockProblem) {
        m_lockProblem = problem;
        qCCritical(lcNetworkUdp).noquote() << problem;
    }
}

void UdpNetworker::bindSlot(Slot &slot)
{
    QUdpSocket *socket = slot.socket;
    if (socket->state() == QAbstractSocket::BoundState)
        return;
    // The Tez ports wait for the lock: they belong to the one controller that holds it.
    if (slot.port != 0 && !m_lock.isHeld())
        return;
    // Sharing lets the bind succeed beside copies of the transport's own previous sockets;
    // nothing else that shares may hold the ports, which the lock sees to.
    const QAbstractSocket::BindMode mode = slot.port != 0
            ? QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint
            : QAbstractSocket::DefaultForPlatform;
    if (socket->bind(QHostAddress(u"0.0.0.0"_s), slot.port, mode)) {
        slot.bindFailure.clear();
        if (socket == m_statusReceiveSocket || socket == m_groupReceiveSocket)
            enlargeReceiveBuffer(slot);
        return;
    }
    const QString failure = u"bind() failed for %1: %2"_s.arg(QLatin1StringView(slot.what),
                                                              socket->errorString());
    if (failure != slot.bindFailure) {
        slot.bindFailure = failure;
        qCCritical(lcNetworkUdp).noquote() << failure;
    }
}

void UdpNetworker::enlargeReceiveBuffer(Slot &slot)
{
    // All fixtures answer a takeover's status requests at once, and fixtures switched on
    // together announce themselves at once; the default buffer holds a few hundred datagrams.
    QUdpSocket *socket = slot.socket;
    socket->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption,
                            kStatusReceiveBufferBytes);
    const int granted =
            socket->socketOption(QAbstractSocket::ReceiveBufferSizeSocketOption).toInt();
    if (granted >= kStatusReceiveBufferBytes || granted == slot.loggedBuffer)
        return;
    slot.loggedBuffer = granted;
    QString what = QString::fromLatin1(slot.what);
    what[0] = what[0].toUpper();
    qCInfo(lcNetworkUdp).noquote()
            << u"%1: the system granted a receive buffer of %2 bytes of the %3 asked for; "
               u"%4 of many fixtures at once may be lost"_s.arg(what).arg(granted).arg(
                       kStatusReceiveBufferBytes)
                       .arg(socket == m_statusReceiveSocket ? u"answers"_s : u"announcements"_s);
}

void UdpNetworker::readPendingDatagrams()
{
    Q_ASSERT(thread() == QThread::currentThread());
    if (auto *socket = qobject_cast<QUdpSocket *>(sender()))
        readSocket(socket);
}

void UdpNetworker::readSocket(QUdpSocket *socket)
{
    if (socket == m_statusReceiveSocket)
        m_writesSinceStatusRead = 0;
    const qint64 now = m_clock.elapsed();
    qsizetype read = 0;
    for (; read < kMaxDatagramsPerRead; ++read) {
        // No hasPendingDatagrams() first: that is one more system call per datagram. A read
        // from an empty socket, or one that fails, returns a datagram without sender.
        QNetworkDatagram dgram = socket->receiveDatagram();
        if (dgram.senderAddress().isNull())
            break;
        if (TezPacket::checkPacketType(dgram) != TezPacket::PacketType::Invalid)
            m_recentSenders.note(dgram.senderAddress(), now);
        m_batch.append(std::move(dgram));
        if (m_batch.size() == kHandOverBatch)
            handOverBatch();
    }
    handOverBatch();
    if (socket == m_statusReceiveSocket && read > 0) {
        m_pacer.answersRead(read);
        releaseHeldRequests();
    }
}

void UdpNetworker::handOverBatch()
{
    if (m_batch.isEmpty())
        return;
    const ReceiveQueue::PushResult result = handOver(m_batch);
    if (result.droppedPeer > 0) {
        m_receiveOverflow->warn(u"Receive queue full: %1 peer packets dropped"_s.arg(
                result.droppedPeer));
    }
    if (result.droppedFixture > 0) {
        m_receiveOverflow->warn(u"Receive queue full: %1 fixture packets dropped"_s.arg(
                result.droppedFixture));
    }
}

void UdpNetworker::onTransmitFixtureDatagram(QNetworkDatagram dgram)
{
    Q_ASSERT(thread() == QThread::currentThread());
    if (!dgram.isValid()) {
        qCWarning(lcNetworkUdp)
                << "UdpNetworkController::transmitFixtureDatagram(): Invalid datagram";
    }
    // Without a status socket no answer can arrive, so none can be lost either.
    if (m_statusReceiveSocket->state() == QAbstractSocket::BoundState && isStatusRequest(dgram)) {
        if (m_pacer.awaited() == 0 && m_pacer.held() == 0) {
            m_pacer.setCapacity(RequestPacer::capacityFor(
                    m_statusReceiveSocket->socketOption(
                                                 QAbstractSocket::ReceiveBufferSizeSocketOption)
                            .toInt()));
        }
        if (!m_pacer.admit(m_clock.elapsed())) {
            m_pacer.hold(std::move(dgram));
            if (!m_paceTimer.isActive())
                schedulePacing();
            return;
        }
    }
    writeFixtureDatagram(dgram);
    readStatusDuringBurst();
}

void UdpNetworker::writeFixtureDatagram(const QNetworkDatagram &dgram)
{
    QUdpSocket *socket = m_recentSenders.contains(dgram.destinationAddress(), m_clock.elapsed())
            ? m_writeSocket
            : m_probeSocket;
    if (socket->writeDatagram(dgram) < 0) {
        QString message;
        QDebug(&message) << "writeDatagram error!" << socket->error() << socket->errorString();
        // Mostly a full buffer of datagrams waiting for an address that does not resolve: the
        // socket kept for destinations that have not answered says nothing more itself.
        if (socket == m_probeSocket)
            message += u" (to fixtures not heard from lately, whose addresses may not resolve)"_s;
        m_writeErrors->warn(message.trimmed());
    }
}

void UdpNetworker::readStatusDuringBurst()
{
    if (++m_writesSinceStatusRead >= kWritesPerStatusRead
        && m_statusReceiveSocket->state() == QAbstractSocket::BoundState)
        readSocket(m_statusReceiveSocket);
}

void UdpNetworker::releaseHeldRequests()
{
    // The reads between the writes below come back here; the loop takes what they made room for.
    if (m_releasing)
        return;
    m_releasing = true;
    do {
        m_released.clear();
        m_pacer.release(m_clock.elapsed(), m_released);
        for (const QNetworkDatagram &request : std::as_const(m_released)) {
            writeFixtureDatagram(request);
            readStatusDuringBurst();
        }
    } while (!m_released.isEmpty());
    m_released.clear();
    m_releasing = false;
    schedulePacing();
}

void UdpNetworker::schedulePacing()
{
    const qint64 expiry = m_pacer.nextExpiryMs();
    if (m_pacer.held() == 0 || expiry < 0) {
        m_paceTimer.stop();
        return;
    }
    m_paceTimer.start(int(std::max<qint64>(0, expiry - m_clock.elapsed())));
}

void UdpNetworker::onTransmitGroupDatagram(QNetworkDatagram dgram)
{
    Q_ASSERT(thread() == QThread::currentThread());
    dgram.setDestination(m_groupAddress, kGroupPort);
    // Group traffic is periodic; a lost announcement is replaced by the next one.
    m_writeSocket->writeDatagram(dgram);
}

void UdpNetworker::onMulticastInterfaceNameChange(QString nif, QHostAddress groupAddress)
{
    Q_ASSERT(thread() == QThread::currentThread());
    const bool again = nif == m_interfaceName && groupAddress == m_groupAddress;
    m_interfaceName = nif;
    m_groupAddress = groupAddress;
    m_status = m_watcher->watch(nif);
    // The same choice again is a no-op only while the membership it made still holds.
    if (!again || m_status != m_builtFor || !isJoined())
        rebuildMembership();
    updateState();
}

void UdpNetworker::onInterfaceStatusChanged(const InterfaceWatcher::Status &status)
{
    m_status = status;
    if (!status.isUsable()) {
        // Memberships of a vanished interface are void; one that went down or lost its address
        // is joined again from scratch once it is back.
        m_builtFor = {};
    } else if (status != m_builtFor) {
        rebuildMembership();
    }
    updateState();
}

void UdpNetworker::rebuildMembership()
{
    takeLock();
    const QNetworkInterface interface = m_status.isUsable()
            ? QNetworkInterface::interfaceFromIndex(m_status.index)
            : QNetworkInterface();
    for (Slot &slot : m_slots) {
        if (!slot.joins)
            continue;
        // A fresh socket holds no membership: none left on a vanished interface, none on the
        // previous choice, none that could count against the system's limit per socket. Its
        // failures are news again.
        slot.socket->close();
        slot.joinedIndex = 0;
        slot.bindFailure.clear();
        slot.joinFailure.clear();
        bindSlot(slot);
        if (interface.isValid() && slot.socket->state() == QAbstractSocket::BoundState)
            joinSlot(slot, interface);
    }
    m_builtFor = m_status.isUsable() ? m_status : InterfaceWatcher::Status();
}

void UdpNetworker::retryFailed()
{
    Q_ASSERT(thread() == QThread::currentThread());
    takeLock();
    const QNetworkInterface interface = m_status.isUsable()
            ? QNetworkInterface::interfaceFromIndex(m_status.index)
            : QNetworkInterface();
    for (Slot &slot : m_slots) {
        bindSlot(slot);
        if (slot.joins && interface.isValid() && slot.socket->state() == QAbstractSocket::BoundState
            && slot.joinedIndex != interface.index()) {
            joinSlot(slot, interface);
        }
    }
    updateState();
}

void UdpNetworker::joinSlot(Slot &slot, const QNetworkInterface &interface)
{
    QUdpSocket *socket = slot.socket;
    QString failure;
    errno = 0;
    socket->setMulticastInterface(interface);
    const int error = errno;
    // QUdpSocket reports no result here; what the socket now uses tells.
    if (socket->multicastInterface().index() != interface.index()) {
        failure = u"setMulticastInterface() failed on %1: %2"_s.arg(
                interface.name(), error != 0 ? qt_error_string(error) : socket->errorString());
    } else if (!socket->joinMulticastGroup(m_groupAddress, interface)) {
        failure = u"joinMulticastGroup() failed on %1: %2"_s.arg(interface.name(),
                                                                 socket->errorString());
    } else {
        slot.joinedIndex = interface.index();
        slot.joinFailure.clear();
        return;
    }
    if (failure != slot.joinFailure) {
        slot.joinFailure = failure;
        qCWarning(lcNetworkUdp).noquote() << failure;
    }
}

bool UdpNetworker::isJoined() const
{
    if (!m_status.isUsable())
        return false;
    return std::all_of(m_slots.cbegin(), m_slots.cend(), [this](const Slot &slot) {
        return !slot.joins
                || (slot.socket->state() == QAbstractSocket::BoundState
                    && slot.joinedIndex == m_status.index);
    });
}

bool UdpNetworker::needsRetry() const
{
    if (!m_lock.isHeld())
        return true;
    const bool unbound = std::any_of(m_slots.cbegin(), m_slots.cend(), [](const Slot &slot) {
        return slot.socket->state() != QAbstractSocket::BoundState;
    });
    return unbound || (m_status.isUsable() && !isJoined());
}

QString UdpNetworker::problem() const
{
    if (!m_lockProblem.isEmpty())
        return m_lockProblem;
    for (const Slot &slot : m_slots) {
        if (!slot.bindFailure.isEmpty())
            return slot.bindFailure;
    }
    if (!m_status.isUsable())
        return {};
    for (const Slot &slot : m_slots) {
        if (!slot.joinFailure.isEmpty())
            return slot.joinFailure;
    }
    return {};
}

void UdpNetworker::updateState()
{
    NetworkState state;
    state.interfaceName = m_interfaceName;
    state.exists = m_status.exists;
    state.linkUp = m_status.linkUp;
    if (!m_status.ipv4.isEmpty())
        state.address = m_status.ipv4.constFirst().toString();
    state.groupBound = m_groupReceiveSocket->state() == QAbstractSocket::BoundState;
    state.statusBound = m_statusReceiveSocket->state() == QAbstractSocket::BoundState;
    state.joined = isJoined();
    state.problem = problem();
    state.stateText = state.describe();

    if (!m_interfaceName.isEmpty() && state.stateText != m_loggedState) {
        m_loggedState = state.stateText;
        if (state.isReachable())
            qCInfo(lcNetworkUdp).noquote() << state.stateText;
        else
            qCWarning(lcNetworkUdp).noquote() << state.stateText;
    }
    setState(state);

    if (needsRetry()) {
        if (!m_retry.isActive())
            m_retry.start();
    } else {
        m_retry.stop();
    }
}
