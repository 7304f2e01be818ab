#pragma once

#include <QByteArray>
#include <QMetaObject>
#include <QObject>
#include <QSharedPointer>

#include <libtez/messaging/imessagewrapper.h>

/// The sending end of one publisher for one topic. Owned by its Publisher through a shared
/// pointer; lives in the thread where the publisher first published on the topic. Its
/// destruction ends both of its registrations at the broker.
class TEZ_EXPORT PublisherObject : public QObject
{
    Q_OBJECT

public:
    PublisherObject() = default;

    QMetaObject::Connection publishConnection;
    QMetaObject::Connection publishSharedConnection;

Q_SIGNALS:
    void publish(const QByteArray &bytes);
    void publishShared(QSharedPointer<IMessageWrapper> message);
};
