/*
 * Pushes received batches into the receive queue and signals only when the push result asks for a
 * wake-up.
 */
#include "networkcontroller.h"

ReceiveQueue::PushResult NetworkController::handOver(QList<QNetworkDatagram> &batch)
{
    if (!m_receiveQueue) {
        batch.clear();
        return {};
    }
    const ReceiveQueue::PushResult result = m_receiveQueue->push(batch);
    if (result.wake)
        Q_EMIT packetsReceived();
    return result;
}
