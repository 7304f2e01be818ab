#pragma once

#include <QHostAddress>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

/// The hosts that may control the show: addresses and CIDR ranges, IPv4 or IPv6. An empty list
/// lets any host in. IPv4 hosts that reach a dual-stack socket as IPv4-mapped IPv6 addresses
/// are taken as the IPv4 addresses they are. A value type.
class AccessList
{
public:
    /// Reads entries such as "192.0.2.7", "192.0.2.0/24", "2001:db8::/32"; an entry may also
    /// hold several, separated by commas or white space. Nothing, with *error naming the first
    /// entry that is neither an address nor a range: an unreadable list must not turn into an
    /// empty one, which would let everybody in.
    [[nodiscard]] static std::optional<AccessList> parse(const QStringList &entries,
                                                         QString *error = nullptr);

    [[nodiscard]] bool allows(const QHostAddress &address) const;
    [[nodiscard]] bool allowsAny() const { return m_ranges.isEmpty(); }

    /// The address as the list compares it: IPv4-mapped IPv6 addresses as IPv4.
    [[nodiscard]] static QHostAddress normalized(const QHostAddress &address);

private:
    QList<std::pair<QHostAddress, int>> m_ranges;
};
