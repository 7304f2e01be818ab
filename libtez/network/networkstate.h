#pragma once

#include <QMetaType>
#include <QString>

#include <libtez/tez_export.h>

/// What the transport has made of the chosen interface: whether it exists and is usable, whether
/// the protocol's ports are held and the group is joined, and why the segment cannot be heard when
/// it cannot. A plain value, made by the transport in the network thread and copied across.
struct TEZ_EXPORT NetworkState
{
    QString interfaceName; ///< empty until an interface is chosen
    bool exists = false; ///< the system lists an interface of that name
    bool linkUp = false; ///< administratively up and with a carrier
    QString address; ///< its first IPv4 address, dotted; empty when it has none
    bool groupBound = false; ///< the group socket holds the group port
    bool statusBound = false; ///< the status socket holds the status port
    bool joined = false; ///< every multicast socket joined the group on the interface
    /// Why the segment cannot be heard although the interface may be usable: the ports held by
    /// another controller, a refused bind or join. Empty when nothing is wrong.
    QString problem;
    /// The state in the words of the log and the window ("eth0: connected"); see describe().
    QString stateText;

    /// Fixtures' answers and the peers' packets can arrive: both ports held, the group joined.
    [[nodiscard]] bool isReachable() const { return joined && groupBound && statusBound; }

    /// The text for the fields above: "<name>: link down" (also for a missing interface),
    /// "<name>: no IPv4 address, waiting", "<name>: connected" (reachable only) or
    /// "<name>: not listening (<problem>)"; without a name "no interface chosen", or
    /// "not listening (<problem>)".
    [[nodiscard]] QString describe() const;

    /// The state of a transport that is not running (yet or any more): nothing known of the
    /// interface, "<name>: not listening (the network thread is not running)".
    static NetworkState stopped(const QString &interfaceName);

    friend bool operator==(const NetworkState &, const NetworkState &) = default;
};

Q_DECLARE_METATYPE(NetworkState)
