#pragma once

#include <QObject>
#include <QString>

#include <libtez/messaging/messagedefinitions.h>
#include <libtez/messaging/publisher.h>
#include <libtez/messaging/subscriber.h>

class QTimer;

/// The library's own word on the protocol's interface, from its network state events, for the
/// window: "eth1: connected", "eth1: link down", "eth1: no IPv4 address, waiting",
/// and why the segment cannot be heard although the interface is usable (another controller on
/// this host holding the ports, a refused join). Nothing here looks at the system itself: what
/// the window says is what the library found.
///
/// Until the first state arrives it asks the library for it every kRequestIntervalMs, since the
/// library may not be up yet when the window is. The log has the same states from the library
/// itself, which writes each change of the text once.
///
/// Lives in the main thread, where the bus delivers its events.
class InterfaceStateMonitor : public QObject,
                              public Subscriber<MessageCatalog::Event>,
                              public Publisher<MessageCatalog::Command>
{
    Q_OBJECT
    Q_PROPERTY(QString stateText READ stateText NOTIFY stateChanged)
    Q_PROPERTY(QString problem READ problem NOTIFY stateChanged)
    Q_PROPERTY(bool connected READ connected NOTIFY stateChanged)

public:
    static constexpr int kRequestIntervalMs = 1000;

    explicit InterfaceStateMonitor(QObject *parent = nullptr);

    /// Whether any state came from the library yet.
    [[nodiscard]] bool heard() const { return m_heard; }
    /// The interface the library follows; empty until it follows one.
    [[nodiscard]] QString interfaceName() const { return m_interfaceName; }
    /// Empty until the library has said something.
    [[nodiscard]] QString stateText() const { return m_stateText; }
    /// Empty when nothing is wrong, and while the library's network thread is not running.
    [[nodiscard]] QString problem() const { return m_problem; }
    /// The group is joined and both ports are held: the segment can be heard.
    [[nodiscard]] bool connected() const { return m_connected; }

Q_SIGNALS:
    /// Any of the properties changed.
    void stateChanged();

private Q_SLOTS:
    void onMessageReceived(const Message<MessageCatalog::Event::NetworkState> &message);

private:
    void requestState();

    QTimer *m_requestTimer; // child
    bool m_heard = false;
    QString m_interfaceName;
    QString m_stateText;
    QString m_problem;
    bool m_connected = false;
};
