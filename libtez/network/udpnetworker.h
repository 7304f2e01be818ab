#pragma once

#include <QElapsedTimer>
#include <QHostAddress>
#include <QList>
#include <QLoggingCategory>
#include <QNetworkDatagram>
#include <QString>
#include <QTimer>

#include <array>

#include <libtez/network/controllerlock.h>
#include <libtez/network/interfacewatcher.h>
#include <libtez/network/networkcontroller.h>
#include <libtez/network/recentsenders.h>
#include <libtez/network/requestpacer.h>
#include <libtez/tez_export.h>

class QNetworkInterface;
class QUdpSocket;
class ThrottledWarning;

TEZ_EXPORT Q_DECLARE_LOGGING_CATEGORY(lcNetworkUdp)

/// The UDP transport of the Tez protocol: a group socket on port 7000, a status socket on port
/// 7002 and a write socket through which group datagrams and datagrams to fixtures that were
/// heard from lately leave; datagrams to any other destination leave through a probe socket of
/// their own, so that those waiting in the kernel for address resolution cannot fill the write
/// socket's buffer. The first three join the multicast group on the chosen interface, which is
/// watched: when it becomes usable again or changes, the sockets are bound anew and the group
/// joined again. Received datagrams are handed over in batches through the receive queue.
///
/// Status requests leave paced by a RequestPacer: no more of them are on their way than the
/// status socket's receive buffer (as granted, read again at the start of every burst) can hold
/// answers for, so that all fixtures answering a takeover at once lose no answer, also where
/// the system grants only a small buffer.
///
/// The two ports are bound with address sharing, so that a rebind never fails because of the
/// transport's own previous sockets (a child process holds copies of them between its fork and
/// its exec); a ControllerLock keeps a second controller on the host off them instead, and
/// while another holds it this transport binds neither port. Whatever failed (the lock, a bind,
/// setting the multicast interface, a join) is tried again once a second for as long as it
/// fails, each reason logged once. The outcome is the transport's NetworkState.
///
/// Lives in the network thread (moved there before it starts) with its sockets as children.
class TEZ_EXPORT UdpNetworker : public NetworkController
{
    Q_OBJECT

public:
    static constexpr quint16 kGroupPort = 7000;
    static constexpr quint16 kFixtureDataPort = 7001;
    static constexpr quint16 kStatusPort = 7002;
    /// What the status socket asks the system to buffer: the answers of about 4096 fixtures
    /// that all answer at once, as at a takeover. The group socket asks as much: a wall of
    /// fixtures switched on together announces itself at once, every second.
    static constexpr int kStatusReceiveBufferBytes = 4 * 1024 * 1024;

    /// Creates and binds the sockets. The networker never has a parent (it is moved to its
    /// thread and deleted when that thread finishes), so parent is ignored.
    explicit UdpNetworker(QObject *parent = nullptr);
    ~UdpNetworker() override;

public Q_SLOTS:
    void onMulticastInterfaceNameChange(QString nif, QHostAddress groupAddress) override;
    void onTransmitFixtureDatagram(QNetworkDatagram dgram) override;
    void onTransmitGroupDatagram(QNetworkDatagram dgram) override;

private Q_SLOTS:
    void readPendingDatagrams();

private:
    // One socket of the transport, with what became of its bind and its membership.
    struct Slot
    {
        QUdpSocket *socket = nullptr;
        quint16 port = 0; ///< 0: one the system chooses; else a Tez port, bound under the lock
        const char *what = "";
        bool joins = false; ///< joins the group on the chosen interface
        int joinedIndex = 0; ///< the interface index the group is joined on; 0 for none
        QString bindFailure; ///< why its bind failed, as logged; empty when it did not
        QString joinFailure; ///< why its join failed, as logged; empty when it did not
        int loggedBuffer = 0; ///< the smaller receive buffer last logged as granted
    };
    enum SlotIndex { GroupSlot, StatusSlot, WriteSlot, ProbeSlot };

    void readSocket(QUdpSocket *socket);
    void writeFixtureDatagram(const QNetworkDatagram &dgram);
    /// Reads the status socket after every kWritesPerStatusRead writes of a burst.
    void readStatusDuringBurst();
    /// Writes the held status requests that fit now, and sets the timer for the rest.
    void releaseHeldRequests();
    void schedulePacing();
    void handOverBatch();
    void onInterfaceStatusChanged(const InterfaceWatcher::Status &status);
    /// Binds the three multicast sockets anew (which drops every membership they held) and,
    /// when the interface is usable, sets it as their multicast interface and joins the group.
    void rebuildMembership();
    /// Tries again what failed: the lock, binds, joins. Run once a second while anything fails.
    void retryFailed();
    void takeLock();
    void bindSlot(Slot &slot);
    void joinSlot(Slot &slot, const QNetworkInterface &interface);
    void enlargeReceiveBuffer(Slot &slot);
    /// Every multicast socket is bound and joined on the usable interface.
    [[nodiscard]] bool isJoined() const;
    [[nodiscard]] bool needsRetry() const;
    [[nodiscard]] QString problem() const;
    /// Publishes the state that the sockets and the interface are in now, logs its text when it
    /// changed, and runs the retry timer while something failed.
    void updateState();

    QHostAddress m_groupAddress;
    QUdpSocket *m_groupReceiveSocket = nullptr;
    QUdpSocket *m_statusReceiveSocket = nullptr;
    QUdpSocket *m_writeSocket = nullptr;
    QUdpSocket *m_probeSocket = nullptr;
    std::array<Slot, 4> m_slots;
    QString m_interfaceName;
    InterfaceWatcher *m_watcher = nullptr;
    InterfaceWatcher::Status m_status; // the chosen interface as last seen
    // The interface as it was when the sockets were last bound anew for it; a default status
    // after it became unusable, so that it is joined again from scratch once it is back.
    InterfaceWatcher::Status m_builtFor;
    ControllerLock m_lock;
    QString m_lockProblem; // why the lock is not held, as logged; empty while it is
    QTimer m_retry;
    QString m_loggedState;
    ThrottledWarning *m_writeErrors = nullptr;
    ThrottledWarning *m_receiveOverflow = nullptr;
    RecentSenders m_recentSenders;
    QElapsedTimer m_clock;
    QList<QNetworkDatagram> m_batch;
    int m_writesSinceStatusRead = 0;
    RequestPacer m_pacer;
    QTimer m_paceTimer; // releases held requests once awaited answers are given up
    QList<QNetworkDatagram> m_released;
    bool m_releasing = false;
};
