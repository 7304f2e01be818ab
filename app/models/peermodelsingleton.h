#pragma once

#include <QtQml/qqmlregistration.h>

#include "app/qmlsingleton.h"
#include "modelstack.h"

class QQmlEngine;

/// The peer table's stack (over the ServerModel) as the QML singleton "PeerModel": the stack
/// the application made and keeps (registerApplicationTypes()).
struct PeerModelSingleton
{
    Q_GADGET
    QML_FOREIGN(ModelStack)
    QML_NAMED_ELEMENT(PeerModel)
    QML_SINGLETON

public:
    static ModelStack *create(QQmlEngine *, QJSEngine *engine)
    {
        return QmlSingleton<ModelStack, PeerModelSingleton>::create(engine);
    }
};
