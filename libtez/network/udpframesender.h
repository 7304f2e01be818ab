#pragma once

#include <libtez/network/framesender.h>
#include <libtez/tez_export.h>

class NetworkThreadInterface;

/// The UDP transport as the fixtures' frame sender: pixel data through the calling thread's
/// DatagramSender, everything else through the network thread's write socket. network must
/// outlive the sender.
class TEZ_EXPORT UdpFrameSender final : public FrameSender
{
public:
    explicit UdpFrameSender(NetworkThreadInterface *network);

    [[nodiscard]] bool isRunning() const override;
    bool writeFromThisThread(const QHostAddress &fixture, QByteArrayView bytes) override;
    void transmit(const QHostAddress &fixture, const QByteArray &bytes) override;

private:
    NetworkThreadInterface *m_network;
};
