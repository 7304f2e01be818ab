#pragma once

#include <QByteArray>
#include <QElapsedTimer>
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
class QTimer;
class QUdpSocket;
class ShowStateTracker;

/// The OSC side of the show control: one UDP socket that takes OSC 1.0 messages and bundles,
/// answers every message to its sender with /vendrel/reply, and asks for the changes they
/// carry. Datagrams over kMaximumDatagramSize and malformed ones are dropped without an answer.
///
/// Handling is bounded: a turn reads at most kDatagramsPerTurn datagrams in about
/// kTurnBudgetNs, and turns come at most every kTurnIntervalMs, so what arrives in between is
/// read in one go and a flood cannot hold up the user interface (beyond the socket's buffer the
/// system drops what comes). The changes asked for are merged and asked for of the library at
/// most every kCommandIntervalMs, each control with its last value: a fader that sends a
/// thousand values a second costs the library a hundred commands, and a single press goes out
/// at once.
///
/// Lives in the main thread.
class OscServer : public QObject
{
    Q_OBJECT

public:
    static constexpr qsizetype kMaximumDatagramSize = 8192;
    static constexpr int kDatagramsPerTurn = 64;
    static constexpr qint64 kTurnBudgetNs = 2'000'000;
    static constexpr int kTurnIntervalMs = 1;
    static constexpr int kCommandIntervalMs = 10;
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

    void takeTurn();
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
    QTimer *m_turnTimer; // a child
    QTimer *m_commandTimer; // a child
    QElapsedTimer m_sinceTurn;
    QElapsedTimer m_sinceCommands;
    Counters m_counters;
};
