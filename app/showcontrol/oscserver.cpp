/*
 * Takes OSC datagrams from one UDP socket, answers the messages in them and passes the changes
 * they ask for on as signals. A socket notice goes through takeTurn(), which reads at once or
 * books the turn timer; readPending() then feeds handleDatagram(), which collects changes in
 * m_batch. flushBatch() empties the batch after a turn, or later from the command timer when the
 * last commands are too recent. Replies leave while a datagram is handled, so they say that a
 * request was accepted, not that its change has gone out. The tracker and the policy are not owned
 * and have to outlive the server.
 */
#include "oscserver.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QUdpSocket>
#include <QVariant>

#include "accesspolicy.h"
#include "oscaddressspace.h"
#include "showcontrollogging.h"
#include "showstatetracker.h"

using namespace Qt::StringLiterals;
using OscAddressSpace::Failure;

OscServer::OscServer(const ShowStateTracker *tracker, AccessPolicy *policy, QObject *parent)
    : QObject(parent),
      m_tracker(tracker),
      m_policy(policy),
      m_socket(new QUdpSocket(this)),
      m_turnTimer(new QTimer(this)),
      m_commandTimer(new QTimer(this))
{
    // Sized once, so that readPending() can write up to the maximum straight into it.
    m_buffer.resize(kMaximumDatagramSize);
    // Each start books one run, which is what isActive() stands for in takeTurn() and
    // flushBatch(). The waits are 10 ms at most, hence the precise timers.
    for (QTimer *timer : { m_turnTimer, m_commandTimer }) {
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
    }
    connect(m_turnTimer, &QTimer::timeout, this, &OscServer::readPending);
    connect(m_commandTimer, &QTimer::timeout, this, &OscServer::flushBatch);
    // An unread datagram stops further notices until it is read, so a turn put off leaves no
    // busy loop behind.
    connect(m_socket, &QUdpSocket::readyRead, this, &OscServer::takeTurn);
}

bool OscServer::listen(const QHostAddress &address, quint16 port)
{
    if (!m_socket->bind(address, port, QAbstractSocket::DontShareAddress)) {
        m_error = m_socket->errorString();
        return false;
    }
    // Room for a burst of a few thousand messages while the user interface is busy; the
    // system caps it at its own maximum.
    m_socket->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, kReceiveBuffer);
    // Drops the text of an earlier failed attempt.
    m_error.clear();
    return true;
}

quint16 OscServer::port() const
{
    return m_socket->state() == QAbstractSocket::BoundState ? m_socket->localPort() : 0;
}

void OscServer::takeTurn()
{
    // The booked turn will read what this notice is about.
    if (m_turnTimer->isActive())
        return;
    // Before the first turn the clock is invalid; counting that as a full interval lets the first
    // datagram be read at once.
    const qint64 since = m_sinceTurn.isValid() ? m_sinceTurn.elapsed() : kTurnIntervalMs;
    if (since >= kTurnIntervalMs)
        readPending();
    else
        m_turnTimer->start(int(kTurnIntervalMs - since));
}

void OscServer::readPending()
{
    ++m_counters.turns;
    // Restarted before the work, so the interval runs from the start of one turn to the start of
    // the next.
    m_sinceTurn.start();
    QElapsedTimer turn;
    turn.start();
    int handled = 0;
    while (m_socket->hasPendingDatagrams()) {
        // Checked between datagrams only, so one that takes long is still finished and can overrun
        // the budget.
        if (handled == kDatagramsPerTurn || turn.nsecsElapsed() > kTurnBudgetNs) {
            // The rest in a later turn, after whatever else waits in the event loop.
            m_turnTimer->start(kTurnIntervalMs);
            break;
        }
        ++handled;
        QHostAddress sender;
        quint16 senderPort = 0;
        // Asked for before the read, which removes the datagram: of 9000 bytes only 8192 are read,
        // and only this size still shows that it was too large.
        const qint64 size = m_socket->pendingDatagramSize();
        // An oversized datagram is read short, which discards it.
        const qint64 read = m_socket->readDatagram(
                m_buffer.data(), qMin<qint64>(qMax<qint64>(size, 1), kMaximumDatagramSize),
                &sender, &senderPort);
        ++m_counters.datagrams;
        if (read < 0 || size > kMaximumDatagramSize) {
            ++m_counters.dropped;
            continue;
        }
        handleDatagram(QByteArrayView(m_buffer.constData(), read), sender, senderPort);
    }
    // Also runs after a turn cut short, so the changes of all datagrams read in it are merged
    // first.
    flushBatch();
}

void OscServer::handleDatagram(QByteArrayView datagram, const QHostAddress &sender,
                               quint16 senderPort)
{
    OscError error = OscError::None;
    const std::optional<QList<OscMessage>> messages = OscCodec::decode(datagram, &error);
    if (!messages) {
        ++m_counters.dropped;
        qCDebug(lcShowControlOsc) << "dropped a datagram from" << sender << ":"
                                  << OscCodec::errorText(error);
        return;
    }
    m_counters.messages += quint64(messages->size());
    QList<OscMessage> replies;
    replies.reserve(messages->size());
    // Asked after decoding, so that a refused host still gets one reply per message. The refused
    // counter rises once per datagram, however many messages it holds.
    if (!m_policy->admit(sender, "OSC"_L1)) {
        ++m_counters.refused;
        for (const OscMessage &message : *messages)
            replies.append(OscAddressSpace::reply(message.address, Failure::NotAllowed));
        sendReplies(replies, sender, senderPort);
        return;
    }
    for (const OscMessage &message : *messages) {
        // Changes still waiting in m_batch are not in this state.
        const OscAddressSpace::Request request =
                OscAddressSpace::interpret(message, m_tracker->state());
        if (const Failure *failure = std::get_if<Failure>(&request)) {
            qCDebug(lcShowControlOsc) << message.address << "from" << sender << ":"
                                      << OscAddressSpace::failureText(*failure);
            replies.append(OscAddressSpace::reply(message.address, *failure));
            continue;
        }
        if (const auto *change = std::get_if<OutputChange>(&request)) {
            if (m_batch.output)
                m_batch.output->merge(*change);
            else
                m_batch.output = *change;
        } else if (const auto *change = std::get_if<FixtureChange>(&request)) {
            // One entry per fixture, so requests for different fixtures do not displace each
            // other.
            auto found = m_batch.fixtures.find(change->fixtureId);
            if (found != m_batch.fixtures.end())
                found->merge(*change);
            else
                m_batch.fixtures.insert(change->fixtureId, *change);
        } else if (const auto *source = std::get_if<SourceRequest>(&request)) {
            // There is a single slot: a later request replaces an earlier one.
            m_batch.source = *source;
        } else if (std::holds_alternative<OscAddressSpace::StateQuery>(request)) {
            replies.append(OscAddressSpace::stateMessages(m_tracker->state()));
        }
        replies.append(OscAddressSpace::reply(message.address));
    }
    sendReplies(replies, sender, senderPort);
}

void OscServer::flushBatch()
{
    // Returning before the clock is touched keeps idle turns from delaying the next command.
    if (!m_batch.output && m_batch.fixtures.isEmpty() && !m_batch.source)
        return;
    if (m_commandTimer->isActive())
        return;
    const qint64 since =
            m_sinceCommands.isValid() ? m_sinceCommands.elapsed() : kCommandIntervalMs;
    // With the last commands 4 ms ago this waits 6 ms, while the batch goes on merging.
    if (since < kCommandIntervalMs) {
        m_commandTimer->start(int(kCommandIntervalMs - since));
        return;
    }
    m_sinceCommands.start();
    if (m_batch.output) {
        // Copied out and cleared before the signal, so a receiver that leads back here cannot send
        // the same change twice.
        const OutputChange change = *m_batch.output;
        m_batch.output.reset();
        Q_EMIT outputRequested(change);
    }
    if (!m_batch.fixtures.isEmpty()) {
        // The loop runs over a hash of its own, so new requests cannot disturb it. Fixtures come
        // in no particular order.
        const QHash<quint64, FixtureChange> fixtures = std::exchange(m_batch.fixtures, {});
        for (const FixtureChange &change : fixtures)
            Q_EMIT fixtureRequested(change);
    }
    if (m_batch.source) {
        const SourceRequest request = *m_batch.source;
        m_batch.source.reset();
        Q_EMIT sourceRequested(request);
    }
}

void OscServer::sendReplies(const QList<OscMessage> &replies, const QHostAddress &to,
                            quint16 port)
{
    // A UDP source port of 0 means that the sender takes no answer.
    if (port == 0 || replies.isEmpty())
        return;
    const auto write = [this, &to, port](const QByteArray &datagram) {
        if (m_socket->writeDatagram(datagram, to, port) < 0)
            qCDebug(lcShowControlOsc) << "cannot answer" << to << port << m_socket->errorString();
    };
    if (replies.size() == 1) {
        write(OscCodec::encode(replies.constFirst()));
        return;
    }
    // Bundles of whole messages up to the reply size; a message larger than that alone.
    constexpr qsizetype kBundleOverhead = 16;
    QList<QByteArray> elements;
    qsizetype size = kBundleOverhead;
    for (const OscMessage &reply : replies) {
        QByteArray element = OscCodec::encode(reply);
        // The 16 bytes of overhead are the "#bundle" string and the time tag, and each element
        // adds a 4-byte size. At 1300 bytes, a reply of 100 would make 1404, so the bundle is sent
        // first. The test for elements avoids an empty bundle before an overlong reply.
        if (!elements.isEmpty() && size + 4 + element.size() > kMaximumReplySize) {
            write(OscCodec::encodeBundle(elements));
            elements.clear();
            size = kBundleOverhead;
        }
        size += 4 + element.size();
        elements.append(std::move(element));
    }
    // Never empty, since the loop appends a reply after any bundle it sends.
    write(OscCodec::encodeBundle(elements));
}
