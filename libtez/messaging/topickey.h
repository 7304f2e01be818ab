#pragma once

#include <QtGlobal>

#include <string_view>

#include <libtez/messaging/messagecatalog.h>

namespace MessageCatalog {

/// 64-bit FNV-1a over the bytes of text, usable at compile time.
constexpr quint64 fnv1a64(std::string_view text)
{
    quint64 hash = 0xcbf29ce484222325ULL;
    for (const char c : text) {
        hash ^= static_cast<quint8>(c);
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

template<typename Enumeration>
constexpr std::string_view enumerationName = {};
template<>
inline constexpr std::string_view enumerationName<Command> = "MessageCatalog::Command";
template<>
inline constexpr std::string_view enumerationName<Event> = "MessageCatalog::Event";

/// The bus topic of one enumerator: the low 32 bits of the hash of the enumeration's qualified
/// name in the upper half, the enumerator's value in the lower half. A compile-time constant.
template<auto Enumerator>
    requires CatalogEnumeration<decltype(Enumerator)>
constexpr quint64 topicKey = (fnv1a64(enumerationName<decltype(Enumerator)>) << 32)
        | static_cast<quint32>(Enumerator);

} // namespace MessageCatalog
