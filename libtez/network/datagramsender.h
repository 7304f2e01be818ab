#pragma once

#include <QByteArrayView>
#include <QHostAddress>

#include <atomic>

#include <libtez/tez_export.h>

/// A plain, non-blocking IPv4 UDP socket for the datagrams of the frame path, owned by one
/// thread: each pool worker (and each video input thread) writes its fixtures' pixel data
/// through its own sender as soon as a window is converted, without a hop to the network thread
/// and without sharing a socket.
///
/// A write never waits. When the socket's buffer is full (for example because datagrams to a
/// fixture whose address does not resolve are held in the kernel), that one datagram is
/// dropped: it is counted, and one warning a second at most says how many went. The buffer is
/// made as large as the system allows, so one unresolved fixture cannot fill it alone.
///
/// forCurrentThread() makes the calling thread's sender on first use; it closes with the thread.
class TEZ_EXPORT DatagramSender
{
public:
    /// What became of one write: taken whole by the system, dropped for a full buffer, or
    /// refused for another reason (the warning names it).
    enum class Result { Sent, Dropped, Failed };

    DatagramSender();
    ~DatagramSender();
    DatagramSender(const DatagramSender &) = delete;
    DatagramSender &operator=(const DatagramSender &) = delete;

    /// The sender that belongs to the calling thread.
    static DatagramSender &forCurrentThread();

    /// Writes bytes as one datagram to address (IPv4) and port. The result is the system call's
    /// own, so callers can count per destination at no cost beyond an atomic increment; a
    /// successful write allocates nothing and takes no lock.
    [[nodiscard]] Result send(const QHostAddress &address, quint16 port, QByteArrayView bytes);

    /// Datagrams written, dropped for a full buffer, and writes that failed otherwise, by every
    /// sender of the process since it started.
    static qint64 sentCount();
    static qint64 droppedCount();
    static qint64 failedCount();

private:
    int m_socket = -1;
};
