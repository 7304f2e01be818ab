#pragma once

#include <QObject>
#include <QSet>
#include <QSharedPointer>

#include <libtez/messaging/message.h>
#include <libtez/messaging/subscriberobject.h>

/// Base of every component that subscribes to the topics of one enumeration
/// (Subscriber<MessageCatalog::Command> or Subscriber<MessageCatalog::Event>). Handlers run in
/// the component's thread. Call from the component's thread.
template<MessageCatalog::CatalogEnumeration Enumeration>
class Subscriber
{
public:
    /// Whether a subscription to the enumerator was made.
    [[nodiscard]] bool isSubscribed(Enumeration enumerator) const
    {
        return m_subscriptions.contains(enumerator);
    }

protected:
    /// Receives every message of the topic, decoded, in component's thread. Subscribing twice
    /// makes the handler run twice per message.
    template<Enumeration Enumerator, typename Component>
    void subscribe(Component *component, void (Component::*handler)(const Message<Enumerator> &))
    {
        const QMetaObject::Connection connection =
                subscriberObject(component)->template subscribe<Enumerator>(component, handler);
        if (connection)
            m_subscriptions.insert(Enumerator);
    }

    /// Receives the shared deliveries of the topic; the message is shared with every other
    /// subscriber and must be treated as read-only.
    template<Enumeration Enumerator, typename Component>
    void subscribeShared(Component *component,
                         void (Component::*handler)(QSharedPointer<Message<Enumerator>>))
    {
        const QMetaObject::Connection connection =
                subscriberObject(component)->template subscribeShared<Enumerator>(component,
                                                                                  handler);
        if (connection)
            m_subscriptions.insert(Enumerator);
    }

    SubscriberObject *subscriberObject(QObject *component)
    {
        if (!m_subscriberObject)
            m_subscriberObject = new SubscriberObject(component); // a child of component
        return m_subscriberObject;
    }

private:
    SubscriberObject *m_subscriberObject = nullptr;
    QSet<Enumeration> m_subscriptions;
};
