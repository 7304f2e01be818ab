#pragma once

#include <QByteArray>
#include <QDataStream>
#include <QDebug>
#include <QObject>
#include <QSharedPointer>

#include <functional>

#include <libtez/messaging/message.h>
#include <libtez/messaging/messagebroker.h>
#include <libtez/messaging/topickey.h>

/// The receiving end of one subscribing component: a child of the component, and the context
/// of all its subscriptions, so handlers run in the component's thread and every subscription
/// ends when the component is destroyed.
class TEZ_EXPORT SubscriberObject : public QObject
{
    Q_OBJECT

public:
    explicit SubscriberObject(QObject *component);

    /// Subscribes a member function of component to the decoded messages of one topic.
    template<auto Enumerator, typename Component>
    QMetaObject::Connection subscribe(Component *component,
                                      void (Component::*handler)(const Message<Enumerator> &))
    {
        return subscribe<Enumerator>(std::function<void(const Message<Enumerator> &)>(
                [component, handler](const Message<Enumerator> &message) {
                    (component->*handler)(message);
                }));
    }

    /// Subscribes a function to the decoded messages of one topic.
    template<auto Enumerator>
    QMetaObject::Connection subscribe(std::function<void(const Message<Enumerator> &)> handler)
    {
        return MessageBroker::instance()->subscribe<MessageCatalog::topicKey<Enumerator>>(
                this, [handler = std::move(handler)](const QByteArray &bytes) {
                    // Each subscriber decodes its own copy; a failure here costs only this
                    // subscriber this message.
                    QDataStream stream(bytes);
                    Message<Enumerator> message;
                    message.deserialize(stream);
                    if (stream.status() != QDataStream::Ok) {
                        qWarning().nospace()
                                << "Failed to deserialize data: " << int(stream.status());
                        return;
                    }
                    handler(message);
                });
    }

    /// Subscribes a member function of component to the shared deliveries of one topic.
    template<auto Enumerator, typename Component>
    QMetaObject::Connection
    subscribeShared(Component *component,
                    void (Component::*handler)(QSharedPointer<Message<Enumerator>>))
    {
        return MessageBroker::instance()->subscribeShared<MessageCatalog::topicKey<Enumerator>>(
                this, [component, handler](QSharedPointer<IMessageWrapper> message) {
                    // The topic fixes the type of everything published on it.
                    (component->*handler)(message.template staticCast<Message<Enumerator>>());
                });
    }
};
