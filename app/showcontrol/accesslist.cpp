/*
 * Turns textual addresses and CIDR ranges into pairs of network and prefix length and tests hosts
 * against them. Parsing is all or nothing: one bad part discards the ranges read before it.
 * Networks and hosts go through the same normalization, so an IPv4 range also matches a host that
 * arrives as an IPv4-mapped IPv6 address.
 */
#include "accesslist.h"

#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace {

std::optional<std::pair<QHostAddress, int>> parseRange(const QString &text)
{
    const qsizetype slash = text.indexOf(u'/');
    QHostAddress address;
    if (!address.setAddress(slash < 0 ? text : text.first(slash)))
        return std::nullopt;
    address = AccessList::normalized(address);
    const int bits = address.protocol() == QAbstractSocket::IPv4Protocol ? 32 : 128;
    if (slash < 0)
        return std::pair { address, bits };
    const QString prefixText = text.sliced(slash + 1);
    // Digits only: no netmask form, no sign, no blanks.
    static const QRegularExpression digits(u"^[0-9]{1,3}$"_s);
    if (!digits.match(prefixText).hasMatch())
        return std::nullopt;
    // Cannot overflow: the pattern leaves at most 999.
    const int prefix = prefixText.toInt();
    if (prefix > bits)
        return std::nullopt;
    return std::pair { address, prefix };
}

} // namespace

std::optional<AccessList> AccessList::parse(const QStringList &entries, QString *error)
{
    static const QRegularExpression separators(u"[\\s,;]+"_s);
    AccessList list;
    for (const QString &entry : entries) {
        const QStringList parts = entry.split(separators, Qt::SkipEmptyParts);
        for (const QString &part : parts) {
            const std::optional<std::pair<QHostAddress, int>> range = parseRange(part);
            if (!range) {
                if (error)
                    *error = part;
                return std::nullopt;
            }
            list.m_ranges.append(*range);
        }
    }
    return list;
}

bool AccessList::allows(const QHostAddress &address) const
{
    if (m_ranges.isEmpty())
        return true;
    const QHostAddress host = normalized(address);
    for (const auto &[network, prefix] : m_ranges) {
        // A host of the other IP family than the network does not match, even with prefix 0.
        if (host.isInSubnet(network, prefix))
            return true;
    }
    return false;
}

QHostAddress AccessList::normalized(const QHostAddress &address)
{
    if (address.protocol() != QAbstractSocket::IPv6Protocol)
        return address;
    bool mapped = false;
    const quint32 ipv4 = address.toIPv4Address(&mapped);
    return mapped ? QHostAddress(ipv4) : address;
}
