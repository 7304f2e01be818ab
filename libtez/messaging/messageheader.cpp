/*
 * Streams the header as its action alone; the explicit instantiations below are what other units
 * link against, since these bodies are not in the header.
 */
#include "messageheader.h"

template<MessageCatalog::CatalogEnumeration Enumeration>
void MessageHeader<Enumeration>::serialize(QDataStream &stream) const
{
    stream << action;
}

template<MessageCatalog::CatalogEnumeration Enumeration>
void MessageHeader<Enumeration>::deserialize(QDataStream &stream)
{
    stream >> action;
}

template class MessageHeader<MessageCatalog::Command>;
template class MessageHeader<MessageCatalog::Event>;
