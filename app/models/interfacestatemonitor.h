#pragma once

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>

class QTimer;

/// Watches the protocol's chosen interface, so that the window can say why nothing is heard:
/// "eth1: no IPv4 address, waiting", "eth1: link down", "eth1: connected". Looks at the
/// system's interface once a second; every change of the text is logged once.
///
/// Lives in the main thread.
class InterfaceStateMonitor : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString stateText READ stateText NOTIFY stateTextChanged)

public:
    /// What the state text is made of, so the rules can be fed any interface.
    struct Snapshot
    {
        QString name;
        bool exists = false;
        bool up = false; ///< administratively up
        bool running = false; ///< the link is there
        QList<QHostAddress> addresses;
    };

    static constexpr int kPollIntervalMs = 1000;

    explicit InterfaceStateMonitor(QObject *parent = nullptr);

    /// The interface to watch; empty watches nothing and shows no text.
    void setInterfaceName(const QString &name);
    [[nodiscard]] QString stateText() const { return m_stateText; }

    /// The interface as the system reports it now.
    [[nodiscard]] static Snapshot systemSnapshot(const QString &name);
    /// The text shown for it; empty for an empty name.
    [[nodiscard]] static QString describe(const Snapshot &snapshot);

public Q_SLOTS:
    /// Looks at the interface now.
    void poll();

Q_SIGNALS:
    void stateTextChanged();

private:
    QTimer *m_timer; // a child
    QString m_name;
    QString m_stateText;
};
