#pragma once

#include <QHostAddress>
#include <QList>
#include <QNetworkInterface>
#include <QtQml/qqmlregistration.h>

#include <libtez/messaging/messagedefinitions.h>
#include <libtez/messaging/publisher.h>

#include "abstractcomboboxmodel.h"

class InterfaceStateMonitor;
class QJSEngine;
class QQmlEngine;

/// The computer's Ethernet interfaces, for the protocol's interface box; one without an IPv4
/// address yet is listed too, marked as such, and renamed once a scan finds its address.
///
/// The remembered interface reaches the library at the first scan whether or not the system
/// lists it (the library follows it and waits for it); it is selected when listed, and the first
/// interface is when nothing is remembered. Every change of the current index tells the
/// library's network layer which interface to use and remembers it. Should the library report
/// another interface than the one last sent (it was not up yet when the choice was sent), the
/// choice is sent once more.
///
/// interfaceState, interfaceProblem and interfaceConnected are the library's own report on the
/// interface it uses (see InterfaceStateMonitor), for the window.
///
/// Lives in the main thread.
class EthernetInterfaceModel : public AbstractComboBoxModel,
                               public Publisher<MessageCatalog::Command>
{
    Q_OBJECT
    Q_PROPERTY(QString interfaceState READ interfaceState NOTIFY interfaceStateChanged)
    Q_PROPERTY(QString interfaceProblem READ interfaceProblem NOTIFY interfaceStateChanged)
    Q_PROPERTY(bool interfaceConnected READ interfaceConnected NOTIFY interfaceStateChanged)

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

    /// "eth1: connected" and the like, as the library says; empty until it has said anything.
    [[nodiscard]] QString interfaceState() const;
    /// Why the library cannot hear the segment on a usable interface; empty when nothing is
    /// wrong.
    [[nodiscard]] QString interfaceProblem() const;
    [[nodiscard]] bool interfaceConnected() const;

public Q_SLOTS:
    void onIndexChanged() override;

Q_SIGNALS:
    void interfaceStateChanged();

private:
    void announce(const QString &name);
    void libraryStateChanged();

    InterfaceStateMonitor *m_monitor; // a child
    // The name last sent to the library; null before the first.
    QString m_announced;
    bool m_resent = false;
};

/// The application's interface model as the QML singleton "EthernetModel". A foreign type, so that
/// the engine takes the application's object (QmlSingleton) instead of making one of its own.
struct EthernetModelSingleton
{
    Q_GADGET
    QML_FOREIGN(EthernetInterfaceModel)
    QML_NAMED_ELEMENT(EthernetModel)
    QML_SINGLETON

public:
    static EthernetInterfaceModel *create(QQmlEngine *, QJSEngine *engine);
};
