#pragma once

#include <QByteArray>
#include <QDataStream>
#include <QIODevice>
#include <QDebug>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QSharedPointer>

#include <libtez/messaging/message.h>
#include <libtez/messaging/messagebroker.h>
#include <libtez/messaging/publisherobject.h>
#include <libtez/messaging/topickey.h>

/// Base of every component that publishes on the topics of one enumeration
/// (Publisher<MessageCatalog::Event> or Publisher<MessageCatalog::Command>). Holds one sending
/// end per topic, made on the first publication on it, in that thread. May publish from any
/// thread; each subscriber receives the messages of one sending end in publication order.
template<MessageCatalog::CatalogEnumeration Enumeration>
class Publisher
{
public:
    virtual ~Publisher() = default;

    /// Serialises message and sends the bytes to every subscriber of its topic; each decodes
    /// its own copy. A message that cannot be serialised is logged and not sent.
    template<Enumeration Enumerator>
    void publish(const Message<Enumerator> &message)
    {
        PublisherObject *sender = registerSelf<Enumerator>();
        QByteArray bytes;
        QDataStream stream(&bytes, QIODevice::WriteOnly);
        message.serialize(stream);
        if (stream.status() != QDataStream::Ok) {
            qWarning().nospace() << "Failed to serialize data: " << int(stream.status());
            return;
        }
        Q_EMIT sender->publish(bytes);
    }

    /// Sends the message object itself: every subscriber shares it, so nobody may change it
    /// after this call.
    template<Enumeration Enumerator>
    void publish(const QSharedPointer<Message<Enumerator>> &message)
    {
        PublisherObject *sender = registerSelf<Enumerator>();
        Q_EMIT sender->publishShared(message.template staticCast<IMessageWrapper>());
    }

protected:
    /// Makes sure this publisher has a sending end for the enumerator and returns it.
    template<Enumeration Enumerator>
    PublisherObject *registerSelf()
    {
        const QMutexLocker locker(&m_sendersMutex);
        QSharedPointer<PublisherObject> &sender = m_senders[Enumerator];
        if (!sender) {
            constexpr quint64 key = MessageCatalog::topicKey<Enumerator>;
            sender.reset(new PublisherObject);
            MessageBroker *broker = MessageBroker::instance();
            sender->publishConnection =
                    broker->registerPublisher<key>(sender.get(), &PublisherObject::publish);
            sender->publishSharedConnection = broker->registerSharedPublisher<key>(
                    sender.get(), &PublisherObject::publishShared);
        }
        return sender.get();
    }

private:
    // Guards the table only: a component may publish from several threads.
    QMutex m_sendersMutex;
    QHash<Enumeration, QSharedPointer<PublisherObject>> m_senders;
};
