/*
 * Streams a message header as its action alone; because the template bodies live here, any
 * enumeration in use needs an explicit instantiation below.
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

template class TEZ_EXPORT MessageHeader<MessageCatalog::Command>;
template class TEZ_EXPORT MessageHeader<MessageCatalog::Event>;
