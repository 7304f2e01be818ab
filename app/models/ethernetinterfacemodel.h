#pragma once

#include <QHostAddress>
#include <QList>
#include <QNetworkInterface>

#include <libtez/messaging/messagedefinitions.h>
#include <libtez/messaging/publisher.h>

#include "abstractcomboboxmodel.h"

class InterfaceStateMonitor;

/// The computer's Ethernet interfaces with an IPv4 address, for the protocol's interface box.
/// The first fill selects the remembered interface (or the first one); every change of the
/// current index tells the library's network layer which interface to use and remembers it.
/// interfaceState says how the chosen interface (or, before one is listed, the remembered one)
/// is doing, for the window.
///
/// Lives in the main thread.
class EthernetInterfaceModel : public AbstractComboBoxModel,
                               public Publisher<MessageCatalog::Command>
{
    Q_OBJECT
    Q_PROPERTY(QString interfaceState READ interfaceState NOTIFY interfaceStateChanged)

public:
    /// What the model needs to know of one interface, so the rules can be fed any set.
    struct Interface
    {
        QString name;
        QNetworkInterface::InterfaceType type = QNetworkInterface::Unknown;
        QNetworkInterface::InterfaceFlags flags;
        QList<QHostAddress> addresses;
    };

    explicit EthernetInterfaceModel(QObject *parent = nullptr);

    /// Adds the system's interfaces that are new; never removes one.
    Q_INVOKABLE void scan();
    /// scan() over a given list, in its order.
    void addInterfaces(const QList<Interface> &interfaces);

    static QList<Interface> systemInterfaces();

    /// "eth1: connected" and the like; empty while no interface is chosen or remembered.
    [[nodiscard]] QString interfaceState() const;

public Q_SLOTS:
    void onIndexChanged() override;

Q_SIGNALS:
    void interfaceStateChanged();

private:
    void watchChosenInterface();

    InterfaceStateMonitor *m_monitor; // a child
};
