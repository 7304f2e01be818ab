/*
 * Keeps the values of one peer row; the setters for name, address, role and id return early on an
 * equal value, so the signals that ServerModel turns into row updates come only when a stored
 * value really differs.
 */
#include "server.h"

Server::Server(const QString &name, const QString &ip, quint64 id, QObject *parent)
    : QObject(parent)
    , m_name(name)
    , m_ip(ip)
    , m_id(id)
{
}

void Server::setName(const QString &value)
{
    if (m_name == value)
        return;
    m_name = value;
    Q_EMIT nameChanged();
}

void Server::setIp(const QString &value)
{
    if (m_ip == value)
        return;
    m_ip = value;
    Q_EMIT ipChanged();
}

void Server::setOnlineStatus(bool value)
{
    m_online = value;
}

void Server::setDeviceRole(const QString &value)
{
    if (m_deviceRole == value)
        return;
    m_deviceRole = value;
    Q_EMIT deviceRoleChanged();
}

void Server::setId(quint64 value)
{
    if (m_id == value)
        return;
    m_id = value;
    Q_EMIT idChanged();
}
