#include "interfacestatemonitor.h"

#include <algorithm>

#include <QLoggingCategory>
#include <QNetworkInterface>
#include <QTimer>

using namespace Qt::StringLiterals;

Q_STATIC_LOGGING_CATEGORY(lcEthernet, "app.ethernet")

InterfaceStateMonitor::InterfaceStateMonitor(QObject *parent)
    : QObject(parent), m_timer(new QTimer(this))
{
    m_timer->setInterval(kPollIntervalMs);
    connect(m_timer, &QTimer::timeout, this, &InterfaceStateMonitor::poll);
}

void InterfaceStateMonitor::setInterfaceName(const QString &name)
{
    if (name == m_name)
        return;
    m_name = name;
    if (m_name.isEmpty())
        m_timer->stop();
    else
        m_timer->start();
    poll();
}

InterfaceStateMonitor::Snapshot InterfaceStateMonitor::systemSnapshot(const QString &name)
{
    Snapshot snapshot;
    snapshot.name = name;
    const QNetworkInterface system = QNetworkInterface::interfaceFromName(name);
    if (!system.isValid())
        return snapshot;
    snapshot.exists = true;
    snapshot.up = system.flags().testFlag(QNetworkInterface::IsUp);
    snapshot.running = system.flags().testFlag(QNetworkInterface::IsRunning);
    for (const QNetworkAddressEntry &entry : system.addressEntries())
        snapshot.addresses.append(entry.ip());
    return snapshot;
}

QString InterfaceStateMonitor::describe(const Snapshot &snapshot)
{
    if (snapshot.name.isEmpty())
        return {};
    if (!snapshot.exists)
        return tr("%1: not present, waiting").arg(snapshot.name);
    if (!snapshot.up || !snapshot.running)
        return tr("%1: link down").arg(snapshot.name);
    const bool hasIpv4 = std::any_of(snapshot.addresses.cbegin(), snapshot.addresses.cend(),
                                     [](const QHostAddress &address) {
                                         return address.protocol()
                                                 == QAbstractSocket::IPv4Protocol;
                                     });
    if (!hasIpv4)
        return tr("%1: no IPv4 address, waiting").arg(snapshot.name);
    return tr("%1: connected").arg(snapshot.name);
}

void InterfaceStateMonitor::poll()
{
    const QString text = m_name.isEmpty() ? QString() : describe(systemSnapshot(m_name));
    if (text == m_stateText)
        return;
    m_stateText = text;
    if (!m_stateText.isEmpty())
        qCInfo(lcEthernet).noquote() << "Interface" << m_stateText;
    Q_EMIT stateTextChanged();
}
