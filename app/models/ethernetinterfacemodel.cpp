#include "ethernetinterfacemodel.h"

#include <algorithm>

#include <QLoggingCategory>

#include "app/settings.h"
#include "interfacestatemonitor.h"

using namespace Qt::StringLiterals;
using namespace MessageCatalog;

Q_STATIC_LOGGING_CATEGORY(lcEthernet, "app.ethernet")

EthernetInterfaceModel::EthernetInterfaceModel(QObject *parent)
    : AbstractComboBoxModel(parent), m_monitor(new InterfaceStateMonitor(this))
{
    connect(m_monitor, &InterfaceStateMonitor::stateTextChanged, this,
            &EthernetInterfaceModel::interfaceStateChanged);
}

QString EthernetInterfaceModel::interfaceState() const
{
    return m_monitor->stateText();
}

void EthernetInterfaceModel::watchChosenInterface()
{
    // An interface that has no IPv4 address yet is not listed; the remembered one is still the
    // one the user chose, and the one to say "waiting" about.
    const QString chosen = currentValue();
    m_monitor->setInterfaceName(chosen.isNull() ? Settings::instance()->getEthernetInterface()
                                                : chosen);
}

QList<EthernetInterfaceModel::Interface> EthernetInterfaceModel::systemInterfaces()
{
    QList<Interface> interfaces;
    const QList<QNetworkInterface> all = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &system : all) {
        Interface entry { system.name(), system.type(), system.flags(), {} };
        for (const QNetworkAddressEntry &address : system.addressEntries())
            entry.addresses.append(address.ip());
        interfaces.append(entry);
    }
    return interfaces;
}

void EthernetInterfaceModel::scan()
{
    addInterfaces(systemInterfaces());
}

void EthernetInterfaceModel::addInterfaces(const QList<Interface> &interfaces)
{
    const int countBefore = rowCount();
    for (const Interface &interface : interfaces) {
        if (interface.type != QNetworkInterface::Ethernet
            || interface.flags == QNetworkInterface::IsLoopBack)
            continue;
        const auto ipv4 = std::find_if(
                interface.addresses.cbegin(), interface.addresses.cend(),
                [](const QHostAddress &address) {
                    return address.protocol() == QAbstractSocket::IPv4Protocol;
                });
        if (ipv4 == interface.addresses.cend() || indexOfValue(interface.name) >= 0)
            continue;
        const QString name = u"%1 (%2)"_s.arg(interface.name, ipv4->toString());
        qCDebug(lcEthernet) << "Interface found for " << name;
        appendEntry(name, interface.name);
    }
    qCDebug(lcEthernet) << "Row count: " << rowCount();
    if (countBefore > 0 || rowCount() == 0) {
        watchChosenInterface();
        return;
    }

    qCDebug(lcEthernet) << "trying to get last selected source from settings";
    const QString remembered = Settings::instance()->getEthernetInterface();
    int index = 0;
    if (!remembered.isEmpty()) {
        qCDebug(lcEthernet) << "selecting" << remembered << "as selected interface";
        index = indexOfValue(remembered);
    }
    setCurrentIndex(index);
    watchChosenInterface();
}

void EthernetInterfaceModel::onIndexChanged()
{
    const QString name = currentValue();
    if (name.isNull())
        return;
    Message<Command::NetworkController> message;
    message.header.action = Action::Apply;
    message.payload.interfaceName = name;
    publish(message);
    Settings::instance()->setEthernetInterface(name);
    qCInfo(lcEthernet) << "Now using interface " << name << "for TEZ communication.";
    m_monitor->setInterfaceName(name);
}
