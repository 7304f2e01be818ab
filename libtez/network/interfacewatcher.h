#pragma once

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

class QSocketNotifier;

/// Follows one network interface by name: whether it exists, its index, its link state and its
/// IPv4 addresses. Looks once a second and, on Linux, also as soon as the kernel reports a
/// change of links or addresses. Lives in the thread of its parent (the network thread);
/// watch() and the signal belong to that thread.
class InterfaceWatcher : public QObject
{
    Q_OBJECT

public:
    struct Status
    {
        bool exists = false;
        int index = 0;
        bool linkUp = false; ///< administratively up and with a carrier
        QList<QHostAddress> ipv4; ///< in the order the system lists them

        /// The interface of that name as it is now.
        static Status of(const QString &name);
        /// Up, with a link and an IPv4 address: the group can be joined on it.
        [[nodiscard]] bool isUsable() const { return exists && linkUp && !ipv4.isEmpty(); }

        friend bool operator==(const Status &, const Status &) = default;
    };

    explicit InterfaceWatcher(QObject *parent);
    ~InterfaceWatcher() override;

    /// Follows the interface named name from now on, in place of any other; returns its status.
    Status watch(const QString &name);

Q_SIGNALS:
    /// The followed interface changed; status is how it is now.
    void statusChanged(const InterfaceWatcher::Status &status);

private:
    void check();
    void readKernelNotices();

    QString m_name;
    Status m_status;
    QTimer m_poll;
    int m_noticeSocket = -1;
    QSocketNotifier *m_noticeNotifier = nullptr;
};
