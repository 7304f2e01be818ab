#pragma once

#include <QByteArray>
#include <QObject>
#include <QSharedPointer>

#include <libtez/messaging/imessagewrapper.h>

/// The relay of one topic, where its publishers and subscribers meet without knowing each
/// other. Owned by MessageBroker; lives in the thread that first used its topic.
class TEZ_EXPORT Mediator : public QObject
{
    Q_OBJECT

public:
    Mediator() = default;

Q_SIGNALS:
    void forwardMessage(const QByteArray &bytes);
    void forwardSharedMessage(QSharedPointer<IMessageWrapper> message);
};
