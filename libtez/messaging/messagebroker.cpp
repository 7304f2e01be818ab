#include "messagebroker.h"

#include <QMutexLocker>
#include <QThread>

#include <cstring>

#include "mediator.h"

namespace {

// Qt offers no equality or hash for connection handles. A handle is one pointer to the
// connection it names, and copies of a handle share that pointer, so its bytes are its identity.
// Keyed by them, a topic with thousands of subscribers forgets one of them at constant cost.
quintptr connectionKey(const QMetaObject::Connection &connection)
{
    static_assert(sizeof(QMetaObject::Connection) == sizeof(quintptr));
    quintptr key = 0;
    std::memcpy(&key, static_cast<const void *>(&connection), sizeof(key));
    return key;
}

} // namespace

MessageBroker::MessageBroker()
{
    qRegisterMetaType<QSharedPointer<IMessageWrapper>>("QSharedPointer<IMessageWrapper>");
}

// At process exit: the relays of topics still in use go with the registry.
MessageBroker::~MessageBroker()
{
    qDeleteAll(m_mediators);
    for (const QPointer<Mediator> &mediator : std::as_const(m_retired))
        delete mediator.data();
}

MessageBroker *MessageBroker::instance()
{
    static MessageBroker broker;
    return &broker;
}

bool MessageBroker::hasMediator(quint64 topicKey) const
{
    const QMutexLocker locker(&m_mutex);
    return m_mediators.contains(topicKey);
}

bool MessageBroker::hasSharedSubscribers(quint64 topicKey) const
{
    const QMutexLocker locker(&m_mutex);
    return m_sharedSubscriptions.contains(topicKey);
}

Mediator *MessageBroker::mediatorLocked(quint64 topicKey)
{
    Mediator *&mediator = m_mediators[topicKey];
    if (!mediator)
        mediator = new Mediator; // owned by the registry, deleted in unregister()
    return mediator;
}

void MessageBroker::track(quint64 topicKey, const QObject *owner,
                          const QMetaObject::Connection &connection)
{
    m_connections[topicKey].insert(connectionKey(connection), connection);
    connect(owner, &QObject::destroyed, this,
            [this, topicKey, connection] { unregister(topicKey, connection); });
}

QMetaObject::Connection MessageBroker::subscribe(quint64 topicKey, const QObject *context,
                                                 Handler handler)
{
    const QMutexLocker locker(&m_mutex);
    Mediator *mediator = mediatorLocked(topicKey);
    const QMetaObject::Connection connection =
            connect(mediator, &Mediator::forwardMessage, context, std::move(handler));
    track(topicKey, context, connection);
    return connection;
}

QMetaObject::Connection MessageBroker::subscribeShared(quint64 topicKey, const QObject *context,
                                                       SharedHandler handler)
{
    const QMutexLocker locker(&m_mutex);
    Mediator *mediator = mediatorLocked(topicKey);
    const QMetaObject::Connection connection =
            connect(mediator, &Mediator::forwardSharedMessage, context, std::move(handler));
    track(topicKey, context, connection);
    m_sharedSubscriptions[topicKey].insert(connectionKey(connection));
    return connection;
}

QMetaObject::Connection MessageBroker::registerPublisher(quint64 topicKey, PublisherObject *sender,
                                                         PublishSignal signal)
{
    const QMutexLocker locker(&m_mutex);
    Mediator *mediator = mediatorLocked(topicKey);
    const QMetaObject::Connection connection =
            connect(sender, signal, mediator, &Mediator::forwardMessage);
    track(topicKey, sender, connection);
    return connection;
}

QMetaObject::Connection MessageBroker::registerSharedPublisher(quint64 topicKey,
                                                               PublisherObject *sender,
                                                               PublishSharedSignal signal)
{
    const QMutexLocker locker(&m_mutex);
    Mediator *mediator = mediatorLocked(topicKey);
    const QMetaObject::Connection connection =
            connect(sender, signal, mediator, &Mediator::forwardSharedMessage);
    track(topicKey, sender, connection);
    return connection;
}

void MessageBroker::unregister(quint64 topicKey, const QMetaObject::Connection &connection)
{
    const QMutexLocker locker(&m_mutex);
    if (const auto shared = m_sharedSubscriptions.find(topicKey); shared != m_sharedSubscriptions.end()) {
        shared->remove(connectionKey(connection));
        if (shared->isEmpty())
            m_sharedSubscriptions.erase(shared);
    }
    const auto list = m_connections.find(topicKey);
    if (list != m_connections.end()) {
        // disconnect() clears the handle it is given, so give it a copy: the original is needed
        // below to find the entries.
        if (QMetaObject::Connection handle = connection)
            disconnect(handle);
        list->remove(connectionKey(connection));
    }
    const bool empty = list == m_connections.end() || list->isEmpty();
    if (list != m_connections.end() && empty)
        m_connections.erase(list);
    if (empty) {
        if (Mediator *mediator = m_mediators.take(topicKey)) {
            // A relay whose thread has ended would never see a deferred deletion; nothing can
            // reach it any more once it is out of the registry, so it goes at once.
            const QThread *home = mediator->thread();
            if (home && home->isRunning()) {
                m_retired.removeIf([](const QPointer<Mediator> &gone) { return gone.isNull(); });
                m_retired.append(mediator);
                mediator->deleteLater();
            } else {
                delete mediator;
            }
        }
    }
}
