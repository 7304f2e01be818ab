#pragma once

#include <QDataStream>
#include <QIODevice>

#include <libtez/messaging/messageheader.h>

/// The payload record of one enumerator; each enumerator of the catalog specialises it
/// (messagedefinitions.h). Fields are written and read in their listed order.
template<auto Enumerator>
    requires MessageCatalog::CatalogEnumeration<decltype(Enumerator)>
class MessagePayload;

/// One message of the bus: the enumeration's header, then the enumerator's payload. The
/// serialised form has no length, type or version: the topic tells the receiver what to read.
template<auto Enumerator>
    requires MessageCatalog::CatalogEnumeration<decltype(Enumerator)>
class Message : public IMessageWrapper
{
public:
    using Enumeration = decltype(Enumerator);
    static constexpr Enumeration enumerator = Enumerator;

    void serialize(QDataStream &stream) const override
    {
        header.serialize(stream);
        payload.serialize(stream);
    }

    void deserialize(QDataStream &stream) override
    {
        header.deserialize(stream);
        payload.deserialize(stream);
    }

    void serialize(QByteArray &bytes) const override
    {
        QDataStream stream(&bytes, QIODevice::WriteOnly);
        serialize(stream);
    }

    void deserialize(const QByteArray &bytes) override
    {
        QDataStream stream(bytes);
        deserialize(stream);
    }

    MessageHeader<Enumeration> header;
    MessagePayload<Enumerator> payload;
};

template<auto Enumerator>
QDataStream &operator<<(QDataStream &stream, const Message<Enumerator> &message)
{
    message.serialize(stream);
    return stream;
}

template<auto Enumerator>
QDataStream &operator>>(QDataStream &stream, Message<Enumerator> &message)
{
    message.deserialize(stream);
    return stream;
}
