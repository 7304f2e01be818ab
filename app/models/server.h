#pragma once

#include <QObject>
#include <QString>

/// One controller on the segment (this one or a peer) as the peer list shows it.
///
/// A child of its ServerModel; lives in the main thread.
class Server : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(QString ip READ ip WRITE setIp NOTIFY ipChanged)
    Q_PROPERTY(bool isOnline READ isOnline WRITE setOnlineStatus NOTIFY onlineStatusChanged)
    Q_PROPERTY(QString deviceRole READ deviceRole WRITE setDeviceRole NOTIFY deviceRoleChanged)
    Q_PROPERTY(quint64 id READ id WRITE setId NOTIFY idChanged)

public:
    Server(const QString &name, const QString &ip, quint64 id, QObject *parent = nullptr);

    QString name() const { return m_name; }
    QString ip() const { return m_ip; }
    bool isOnline() const { return m_online; }
    QString deviceRole() const { return m_deviceRole; }
    quint64 id() const { return m_id; }

    void setName(const QString &value);
    void setIp(const QString &value);
    /// Emits nothing: the model announces the whole table after each peer report.
    void setOnlineStatus(bool value);
    void setDeviceRole(const QString &value);
    void setId(quint64 value);

Q_SIGNALS:
    void nameChanged();
    void ipChanged();
    void onlineStatusChanged();
    void deviceRoleChanged();
    void idChanged();

private:
    QString m_name;
    QString m_ip;
    bool m_online = false;
    quint64 m_id;
    QString m_deviceRole;
};
