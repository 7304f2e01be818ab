#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QHostAddress>

#include <libtez/tez_export.h>

/// What the fixtures need of the transport: a way for their datagrams to leave. Pixel data is
/// written by the calling thread (a worker of the frame's jobs) through a socket of its own, as
/// soon as a window is ready, without a hop to the network thread; status requests (and pixel
/// data sent outside a frame's jobs) are handed to the network thread. Any thread.
class TEZ_EXPORT FrameSender
{
public:
    virtual ~FrameSender() = default;

    /// Whether the transport runs: while it does not, nothing may leave, by any socket.
    [[nodiscard]] virtual bool isRunning() const = 0;
    /// Writes bytes as one datagram to the fixture's data port through the calling thread's own
    /// socket; never waits. False when the datagram was dropped or refused.
    virtual bool writeFromThisThread(const QHostAddress &fixture, QByteArrayView bytes) = 0;
    /// Hands bytes to the network thread, which sends them to the fixture's data port.
    virtual void transmit(const QHostAddress &fixture, const QByteArray &bytes) = 0;
};
