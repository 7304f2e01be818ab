#pragma once

#include <QByteArray>
#include <QDataStream>

#include <libtez/tez_export.h>

/// Anything that can be written to and read from a data stream: message headers, payloads and
/// whole messages. Thread-neutral; an instance belongs to whoever holds it.
class TEZ_EXPORT IMessageWrapper
{
public:
    virtual ~IMessageWrapper();

    virtual void serialize(QDataStream &stream) const = 0;
    virtual void deserialize(QDataStream &stream) = 0;
    virtual void serialize(QByteArray &bytes) const;
    virtual void deserialize(const QByteArray &bytes);

protected:
    IMessageWrapper() = default;
    IMessageWrapper(const IMessageWrapper &) = default;
    IMessageWrapper &operator=(const IMessageWrapper &) = default;
};
