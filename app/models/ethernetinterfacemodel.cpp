/*
 * Turns the computer's network interfaces into entries of a selection list and tells the library
 * which one to use. A scan feeds addInterfaces(), which adds or relabels entries and, while
 * nothing is selected, picks one. A selection runs through onIndexChanged(), which sends the name
 * by announce() and then stores it in the settings. In the other direction the monitor's reports
 * reach libraryStateChanged(), which compares them with the name last sent and notifies the
 * window.
 */
#include "ethernetinterfacemodel.h"

#include <algorithm>

#include <QLoggingCategory>

#include "app/qmlsingleton.h"
#include "app/settings.h"
#include "interfacestatemonitor.h"

using namespace Qt::StringLiterals;
using namespace MessageCatalog;

Q_STATIC_LOGGING_CATEGORY(lcEthernet, "app.ethernet")

EthernetInterfaceModel::EthernetInterfaceModel(QObject *parent)
    : AbstractComboBoxModel(parent), m_monitor(new InterfaceStateMonitor(this))
{
    connect(m_monitor, &InterfaceStateMonitor::stateChanged, this,
            &EthernetInterfaceModel::libraryStateChanged);
}

EthernetInterfaceModel *EthernetModelSingleton::create(QQmlEngine *, QJSEngine *engine)
{
    return QmlSingleton<EthernetInterfaceModel, EthernetModelSingleton>::create(engine);
}

QString EthernetInterfaceModel::interfaceState() const
{
    return m_monitor->stateText();
}

QString EthernetInterfaceModel::interfaceProblem() const
{
    return m_monitor->problem();
}

bool EthernetInterfaceModel::interfaceConnected() const
{
    return m_monitor->connected();
}

// Copies every interface unfiltered, in the system's order; addInterfaces() decides which of them
// become entries.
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
        // The first IPv4 address in the list supplies the label; further ones are not shown.
        const auto ipv4 = std::find_if(
                interface.addresses.cbegin(), interface.addresses.cend(),
                [](const QHostAddress &address) {
                    return address.protocol() == QAbstractSocket::IPv4Protocol;
                });
        const QString name = ipv4 == interface.addresses.cend()
                ? tr("%1 (no IPv4 address)").arg(interface.name)
                : u"%1 (%2)"_s.arg(interface.name, ipv4->toString());
        // The bare interface name is the entry's value and its key, so a repeated scan finds
        // "eth0" again although its label has changed, and relabels it instead of adding a
        // duplicate.
        const int known = indexOfValue(interface.name);
        if (known >= 0) {
            renameEntry(known, name);
            continue;
        }
        qCDebug(lcEthernet) << "Interface found for " << name;
        appendEntry(name, interface.name);
    }
    qCDebug(lcEthernet) << "Row count: " << rowCount();
    // An existing selection is left alone, so later scans never override it.
    if (currentIndex() >= 0)
        return;

    const QString remembered = Settings::instance()->getEthernetInterface();
    if (remembered.isEmpty()) {
        // Only the scan that fills an empty list selects the first entry by default.
        if (countBefore == 0 && rowCount() > 0)
            setCurrentIndex(0);
        return;
    }
    qCDebug(lcEthernet) << "selecting" << remembered << "as selected interface";
    const int index = indexOfValue(remembered);
    // A remembered interface that is not listed is sent once, without a selection. When a later
    // scan lists it, it gets selected here.
    if (index >= 0)
        setCurrentIndex(index);
    else if (m_announced.isNull())
        announce(remembered);
}

void EthernetInterfaceModel::onIndexChanged()
{
    // A null value means there is no entry to use: nothing is sent, and the stored name stays as
    // it was.
    const QString name = currentValue();
    if (name.isNull())
        return;
    announce(name);
    Settings::instance()->setEthernetInterface(name);
}

void EthernetInterfaceModel::announce(const QString &name)
{
    Message<Command::NetworkController> message;
    message.header.action = Action::Apply;
    message.payload.interfaceName = name;
    publish(message);
    m_announced = name;
    // Each newly sent name gets its own single repeat in libraryStateChanged().
    m_resent = false;
    qCInfo(lcEthernet) << "Now using interface " << name << "for TEZ communication.";
}

void EthernetInterfaceModel::libraryStateChanged()
{
    // A choice sent before the library was up is lost; its first report names another
    // interface (or none), and the choice goes again, once.
    if (!m_announced.isNull() && m_monitor->interfaceName() != m_announced && !m_resent) {
        // Built here rather than through announce(), which would clear m_resent and so repeat the
        // message at each differing report. With "eth1" sent and "eth0" reported twice, only the
        // first report triggers a repeat.
        Message<Command::NetworkController> message;
        message.header.action = Action::Apply;
        message.payload.interfaceName = m_announced;
        publish(message);
        m_resent = true;
    }
    Q_EMIT interfaceStateChanged();
}
