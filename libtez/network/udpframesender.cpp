/*
 * Sends frame data to the fixture data port, either directly from the calling thread or by
 * emitting the network interface's signal for its receivers to write.
 */
#include "udpframesender.h"

#include <QNetworkDatagram>

#include <libtez/network/datagramsender.h>
#include <libtez/network/networkthreadinterface.h>
#include <libtez/network/udpnetworker.h>

UdpFrameSender::UdpFrameSender(NetworkThreadInterface *network) : m_network(network) { }

bool UdpFrameSender::isRunning() const
{
    return m_network->isRunning();
}

bool UdpFrameSender::writeFromThisThread(const QHostAddress &fixture, QByteArrayView bytes)
{
    // Every result other than Sent becomes false, without telling the caller which it was.
    return DatagramSender::forCurrentThread().send(fixture, UdpNetworker::kFixtureDataPort, bytes)
            == DatagramSender::Result::Sent;
}

void UdpFrameSender::transmit(const QHostAddress &fixture, const QByteArray &bytes)
{
    Q_EMIT m_network->transmitFixtureDatagram(
            QNetworkDatagram(bytes, fixture, UdpNetworker::kFixtureDataPort));
}
