/*
 * Turns peer reports from the bus into table rows. onMessageReceived() updates or adds this
 * controller first, then the peers the report names, marks the known rows online or offline by
 * whether they were named, and announces the whole table at the end. m_servers gives the row order
 * and m_serversById finds the object of an id; addServer() fills both, so they have to stay in
 * step.
 */
#include "servermodel.h"

#include <QSet>

#include "server.h"

using namespace Qt::StringLiterals;
using namespace MessageCatalog;

namespace {

// Reports carry the low 32 bits of a peer id. They are taken as they are: extending their sign
// would invent upper bits that the controller's id does not have.
quint64 widenPeerId(qint32 id)
{
    // An id of -1 becomes 0xffffffff here, not 0xffffffffffffffff.
    return quint32(id);
}

} // namespace

QString ServerModel::idText(quint64 id)
{
    return u"0x%1"_s.arg(id, 8, 16, QChar(u'0'));
}

ServerModel::ServerModel(QObject *parent)
    : QAbstractTableModel(parent)
{
    subscribe<Event::PeerController>(this, &ServerModel::onMessageReceived);
}

int ServerModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_servers.size());
}

int ServerModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : kColumnCount;
}

QVariant ServerModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_servers.size())
        return {};
    const Server *server = m_servers.at(index.row());
    int field = role;
    // Column 2, for example, becomes NameRole + 2, which is OnlineRole. A new role put between
    // these would shift the columns after it.
    if (role == Qt::DisplayRole)
        field = NameRole + index.column(); // the columns follow the roles' order
    switch (field) {
    case NameRole:
        return server->name();
    case IpRole:
        return server->ip();
    case OnlineRole:
        return server->isOnline();
    case DeviceRole:
        return server->deviceRole();
    case IdRole:
        return server->id();
    case IdTextRole:
        // From DisplayRole this is reached only by column 5, one past the last, which has nothing
        // to show.
        return role == Qt::DisplayRole ? QVariant() : idText(server->id());
    default:
        return {};
    }
}

QHash<int, QByteArray> ServerModel::roleNames() const
{
    return {
        { NameRole, "name" },
        { IpRole, "ip" },
        { OnlineRole, "onlinestatus" },
        { DeviceRole, "devicerole" },
        { IdRole, "idrole" },
        { IdTextRole, "idtext" },
    };
}

QVariant ServerModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Vertical)
        return section + 1;
    switch (section) {
    case 0:
        return u"Name"_s;
    case 1:
        return u"IP Address"_s;
    case 2:
        return u"Online"_s;
    case 3:
        return u"Role"_s;
    case 4:
        return u"Id"_s;
    default:
        return {};
    }
}

QObject *ServerModel::get(int row) const
{
    if (row < 0 || row >= m_servers.size())
        return nullptr;
    return m_servers.at(row);
}

void ServerModel::addServer(quint64 id, Server *server)
{
    const int row = int(m_servers.size());
    beginInsertRows(QModelIndex(), row, row);
    m_servers.append(server);
    m_serversById.insert(id, server);
    endInsertRows();
    // Connected after the insertion is complete, so that a change announced for this server refers
    // to a row the views already know.
    connectPeer(server);
}

void ServerModel::connectPeer(Server *server)
{
    // The row is looked up when the signal comes, not when it is connected. The empty role list of
    // dataChanged means that all roles may have changed.
    const auto announce = [this, server] {
        const int row = int(m_servers.indexOf(server));
        if (row >= 0)
            Q_EMIT dataChanged(index(row, 0), index(row, columnCount() - 1), {});
    };
    for (const auto signal : { &Server::nameChanged, &Server::ipChanged,
                               &Server::onlineStatusChanged, &Server::deviceRoleChanged,
                               &Server::idChanged })
        connect(server, signal, this, announce);
}

void ServerModel::onSelectionChanged(const QItemSelection &, const QItemSelection &) { }

Server *ServerModel::updateOrAdd(quint64 id, const QString &name, const QString &ip)
{
    Server *server = m_serversById.value(id);
    if (server) {
        // Setters signal by themselves, so a changed name or address reaches the views through
        // connectPeer().
        server->setName(name);
        server->setIp(ip);
    } else {
        server = new Server(name, ip, id, this);
        addServer(id, server);
    }
    return server;
}

void ServerModel::onMessageReceived(const Message<Event::PeerController> &message)
{
    const auto &payload = message.payload;
    const quint64 ownId = widenPeerId(payload.ownId);
    updateOrAdd(ownId, payload.hostName, payload.interfaceAddress)
            ->setDeviceRole(payload.stateName);

    // The own id goes in first, so this controller counts as online even when the peer list does
    // not repeat it. Only its row gets a role from the report.
    QSet<quint64> present { ownId };
    for (const PeerState &peer : payload.peers) {
        const quint64 id = widenPeerId(peer.peerId);
        updateOrAdd(id, peer.hostName, peer.address);
        present.insert(id);
    }
    for (Server *server : std::as_const(m_servers))
        server->setOnlineStatus(present.contains(server->id()));

    if (!m_servers.isEmpty())
        Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1), {});
}
