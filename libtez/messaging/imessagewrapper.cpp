/*
 * Byte array overloads do nothing by default; subclasses override them where needed.
 */
#include "imessagewrapper.h"

IMessageWrapper::~IMessageWrapper() = default;

void IMessageWrapper::serialize(QByteArray &bytes) const
{
    Q_UNUSED(bytes);
}

void IMessageWrapper::deserialize(const QByteArray &bytes)
{
    Q_UNUSED(bytes);
}
