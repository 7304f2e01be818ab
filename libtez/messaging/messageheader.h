#pragma once

#include <libtez/messaging/imessagewrapper.h>
#include <libtez/messaging/messagecatalog.h>

/// The header every message of one enumeration starts with: the signed 32-bit `action`
/// (MessageCatalog::Action). Both enumerations share the layout.
template<MessageCatalog::CatalogEnumeration Enumeration>
class MessageHeader : public IMessageWrapper
{
public:
    void serialize(QDataStream &stream) const override;
    void deserialize(QDataStream &stream) override;

    qint32 action = 0;
};

extern template class TEZ_EXPORT MessageHeader<MessageCatalog::Command>;
extern template class TEZ_EXPORT MessageHeader<MessageCatalog::Event>;
