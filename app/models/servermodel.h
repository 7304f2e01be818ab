#pragma once

#include <QAbstractTableModel>
#include <QHash>
#include <QItemSelection>
#include <QList>
#include <QtQml/qqmlregistration.h>

#include <libtez/messaging/messagedefinitions.h>
#include <libtez/messaging/subscriber.h>

class Server;

/// The controllers on the segment: this one first (it carries the election state), then every
/// peer the library's election has known, in order of appearance. Rows are never removed; a
/// peer missing from the latest report turns offline. Read-only for the user interface.
///
/// Lives in the main thread, where the bus delivers its events.
class ServerModel : public QAbstractTableModel, public Subscriber<MessageCatalog::Event>
{
    Q_OBJECT
    QML_ELEMENT

public:
    enum Roles {
        NameRole = Qt::UserRole + 1,
        IpRole,
        OnlineRole,
        DeviceRole,
        IdRole,
        /// The id as idText() writes it. Made here from the 64-bit number, because a number
        /// handed to QML becomes a double and loses the low digits of ids beyond 2^53.
        IdTextRole,
        helper_numberRoles,
    };
    Q_ENUM(Roles)

    static constexpr int kColumnCount = 5;

    explicit ServerModel(QObject *parent = nullptr);

    /// A peer id as the window writes it: "0x" and lower-case hex digits, at least 8. The
    /// library reports only the low 32 bits of a peer's id, so 8 digits are all that is known
    /// of one; more show only for an id that has them.
    static QString idText(quint64 id);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    /// The server of a row, or null outside the model.
    Q_INVOKABLE QObject *get(int row) const;

    void addServer(quint64 id, Server *server);
    void connectPeer(Server *server);

public Q_SLOTS:
    /// Selecting a peer has no effect; the slot keeps both tables wired alike.
    void onSelectionChanged(const QItemSelection &selected, const QItemSelection &deselected);

private Q_SLOTS:
    void onMessageReceived(const Message<MessageCatalog::Event::PeerController> &message);

private:
    Server *updateOrAdd(quint64 id, const QString &name, const QString &ip);

    QList<Server *> m_servers; // children of the model
    QHash<quint64, Server *> m_serversById;
};
