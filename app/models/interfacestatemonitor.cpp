#include "interfacestatemonitor.h"

#include <QTimer>

#include <libtez/network/networkstate.h>

using namespace MessageCatalog;

InterfaceStateMonitor::InterfaceStateMonitor(QObject *parent)
    : QObject(parent), m_requestTimer(new QTimer(this))
{
    subscribe<Event::NetworkState>(this, &InterfaceStateMonitor::onMessageReceived);
    m_requestTimer->setInterval(kRequestIntervalMs);
    connect(m_requestTimer, &QTimer::timeout, this, &InterfaceStateMonitor::requestState);
    m_requestTimer->start();
    // A library that is up already answers at once.
    QTimer::singleShot(0, this, &InterfaceStateMonitor::requestState);
}

void InterfaceStateMonitor::requestState()
{
    if (m_heard)
        return;
    Message<Command::StateRequest> message;
    message.header.action = Action::Apply;
    publish(message);
}

void InterfaceStateMonitor::onMessageReceived(const Message<Event::NetworkState> &message)
{
    const auto &state = message.payload;
    m_requestTimer->stop();
    const bool connected = state.joined && state.groupBound && state.statusBound;
    // A transport that is not running knows nothing of the segment: that is how every start and
    // every quit look, not a problem to warn of. Its text still says so.
    const QString problem =
            state.problem == NetworkState::stopped({}).problem ? QString() : state.problem;
    if (m_heard && state.interfaceName == m_interfaceName && state.stateText == m_stateText
        && problem == m_problem && connected == m_connected)
        return;
    m_heard = true;
    m_interfaceName = state.interfaceName;
    m_stateText = state.stateText;
    m_problem = problem;
    m_connected = connected;
    Q_EMIT stateChanged();
}
