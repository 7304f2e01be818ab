/*
 * Gathers received packets into few wake-ups of the consumer and reports changes of the
 * transport's state. handOver() pushes a batch, then wakes at once or starts a one-shot timer.
 * Both ways end in wakeConsumer().
 */
#include "networkcontroller.h"

#include <chrono>

using namespace std::chrono_literals;

namespace {

// Fixture packets that wake the consumer at once; fewer wait for kWakeDelay.
constexpr qsizetype kPromptBatch = 64;
constexpr auto kWakeDelay = 1ms;

} // namespace

NetworkController::NetworkController(QObject *parent) : QObject(parent), m_wakeDelay(this)
{
    m_wakeDelay.setSingleShot(true);
    m_wakeDelay.setTimerType(Qt::PreciseTimer);
    m_wakeDelay.setInterval(kWakeDelay);
    connect(&m_wakeDelay, &QTimer::timeout, this, &NetworkController::wakeConsumer);
}

ReceiveQueue::PushResult NetworkController::handOver(QList<QNetworkDatagram> &batch)
{
    if (!m_receiveQueue) {
        batch.clear();
        return {};
    }
    const ReceiveQueue::PushResult result = m_receiveQueue->push(batch);
    // Neither set means the consumer is awake and already told: its drain finds these datagrams.
    if (!result.wake && !m_wakePending)
        return result;
    // Peer packets never wait: the master's health is timed in tens of milliseconds.
    if (result.peerAdded || result.held >= kPromptBatch) {
        m_wakeDelay.stop();
        wakeConsumer();
    } else if (result.wake) {
        // The queue asks only once per idle spell, so this flag keeps the owed wake-up: 10 packets
        // start the timer, 54 more make 64 and wake at once.
        m_wakePending = true;
        m_wakeDelay.start();
    }
    return result;
}

void NetworkController::reportState()
{
    Q_EMIT stateChanged(m_state);
}

void NetworkController::setState(const NetworkState &state)
{
    if (state == m_state)
        return;
    m_state = state;
    Q_EMIT stateChanged(m_state);
}

void NetworkController::wakeConsumer()
{
    m_wakePending = false;
    Q_EMIT packetsReceived();
}
