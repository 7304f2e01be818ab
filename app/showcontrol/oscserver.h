#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>

#include <optional>

#include "fixturechange.h"
#include "osccodec.h"
#include "outputchange.h"
#include "sourcerequest.h"

class AccessPolicy;
class QUdpSocket;
class ShowStateTracker;

/// The OSC side of the show control: one UDP socket that takes OSC 1.0 messages and bundles,
/// answers every message to its sender with /vendrel/reply, and asks for the changes they
/// carry. Datagrams over kMaximumDatagramSize and malformed ones are dropped without an answer.
///
/// Handling is bounded per turn of the event loop: at most kDatagramsPerTurn datagrams and
/// about kTurnBudgetNs, the rest waits for the next turn (and beyond the socket's buffer the
/// system drops them), so a flood cannot hold up the user interface. The changes asked for in
/// one turn are merged and asked for once at its end: a fader that sends a thousand values a
/// second costs the library a few commands per turn, not a thousand.
///
/// Lives in the main thread.
class OscServer : public QObject
{
    Q_OBJECT

public:
    static constexpr qsizetype kMaximumDatagramSize = 8192;
    static constexpr int kDatagramsPerTurn = 64;
    static constexpr qint64 kTurnBudgetNs = 2'000'000;
    /// Replies are bundled up to this size, to stay within one Ethernet frame.
    static constexpr qsizetype kMaximumReplySize = 1400;
    static constexpr int kReceiveBuffer = 1024 * 1024;

    struct Counters
    {
        quint64 datagrams = 0;
        quint64 messages = 0;
        quint64 dropped = 0; ///< malformed or oversized
        quint64 refused = 0; ///< from hosts not in the access list
        quint64 turns = 0;
    };

    OscServer(const ShowStateTracker *tracker, AccessPolicy *policy, QObject *parent = nullptr);

    /// Binds the port on the address (exclusively: no other program shares it); false with
    /// errorString() when the system refuses.
    [[nodiscard]] bool listen(const QHostAddress &address, quint16 port);
    [[nodiscard]] quint16 port() const;
    [[nodiscard]] QString errorString() const { return m_error; }
    [[nodiscard]] const Counters &counters() const { return m_counters; }

Q_SIGNALS:
    void outputRequested(const OutputChange &change);
    void fixtureRequested(const FixtureChange &change);
    void sourceRequested(SourceRequest request);

private:
    struct Batch
    {
        std::optional<OutputChange> output;
        QHash<quint64, FixtureChange> fixtures;
        std::optional<SourceRequest> source;
    };

    void readPending();
    void handleDatagram(QByteArrayView datagram, const QHostAddress &sender, quint16 senderPort);
    void flushBatch();
    void sendReplies(const QList<OscMessage> &replies, const QHostAddress &to, quint16 port);

    const ShowStateTracker *m_tracker;
    AccessPolicy *m_policy;
    QUdpSocket *m_socket; // a child
    QString m_error;
    QByteArray m_buffer; // reused for every datagram
    Batch m_batch;
    bool m_turnQueued = false;
    Counters m_counters;
};
