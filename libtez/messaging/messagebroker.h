#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMetaObject>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QSharedPointer>

#include <functional>

#include <libtez/messaging/imessagewrapper.h>
#include <libtez/messaging/publisherobject.h>

class Mediator;

/// The process-wide registry of the message bus: one Mediator per topic, and every connection
/// that subscriptions and publisher registrations made, so that the mediator of a topic goes
/// away with the topic's last connection. Every operation may be called from any thread; the
/// registry is guarded by one mutex. Sending a message never touches the registry.
///
/// Created on first use, in that thread, and never deleted before process exit. Unregistration
/// on a context's destruction runs in the broker's thread.
class TEZ_EXPORT MessageBroker : public QObject
{
    Q_OBJECT

public:
    using Handler = std::function<void(const QByteArray &)>;
    using SharedHandler = std::function<void(QSharedPointer<IMessageWrapper>)>;
    using PublishSignal = void (PublisherObject::*)(const QByteArray &);
    using PublishSharedSignal = void (PublisherObject::*)(QSharedPointer<IMessageWrapper>);

    static MessageBroker *instance();

    /// Calls handler with every serialised message of the topic, in context's thread, until
    /// context is destroyed.
    template<quint64 TopicKey>
    QMetaObject::Connection subscribe(const QObject *context, Handler handler)
    {
        return subscribe(TopicKey, context, std::move(handler));
    }

    template<quint64 TopicKey>
    QMetaObject::Connection subscribeShared(const QObject *context, SharedHandler handler)
    {
        return subscribeShared(TopicKey, context, std::move(handler));
    }

    template<quint64 TopicKey>
    QMetaObject::Connection registerPublisher(PublisherObject *sender, PublishSignal signal)
    {
        return registerPublisher(TopicKey, sender, signal);
    }

    template<quint64 TopicKey>
    QMetaObject::Connection registerSharedPublisher(PublisherObject *sender,
                                                    PublishSharedSignal signal)
    {
        return registerSharedPublisher(TopicKey, sender, signal);
    }

    template<quint64 TopicKey>
    void unregister(const QMetaObject::Connection &connection)
    {
        unregister(TopicKey, connection);
    }

    /// Whether the topic currently has a mediator; for tests and diagnostics.
    [[nodiscard]] bool hasMediator(quint64 topicKey) const;

    /// Whether anyone takes the shared deliveries of the topic, so that a publisher can skip
    /// making a costly message nobody would see.
    template<quint64 TopicKey>
    [[nodiscard]] bool hasSharedSubscribers() const
    {
        return hasSharedSubscribers(TopicKey);
    }
    [[nodiscard]] bool hasSharedSubscribers(quint64 topicKey) const;

private:
    MessageBroker();
    ~MessageBroker() override;

    QMetaObject::Connection subscribe(quint64 topicKey, const QObject *context, Handler handler);
    QMetaObject::Connection subscribeShared(quint64 topicKey, const QObject *context,
                                            SharedHandler handler);
    QMetaObject::Connection registerPublisher(quint64 topicKey, PublisherObject *sender,
                                              PublishSignal signal);
    QMetaObject::Connection registerSharedPublisher(quint64 topicKey, PublisherObject *sender,
                                                    PublishSharedSignal signal);
    void unregister(quint64 topicKey, const QMetaObject::Connection &connection);

    // Both expect m_mutex to be held.
    Mediator *mediatorLocked(quint64 topicKey);
    void track(quint64 topicKey, const QObject *owner, const QMetaObject::Connection &connection);

    mutable QMutex m_mutex;
    QHash<quint64, Mediator *> m_mediators;
    // Relays out of the registry whose deferred deletion is under way in their own thread. One
    // whose thread ends just then never sees it; those still here go with the registry.
    QList<QPointer<Mediator>> m_retired;
    QHash<quint64, QHash<quintptr, QMetaObject::Connection>> m_connections;
    // The keys of those in m_connections that subscribed to shared deliveries.
    QHash<quint64, QSet<quintptr>> m_sharedSubscriptions;
};
