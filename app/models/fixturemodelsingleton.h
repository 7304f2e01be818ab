#pragma once

#include <QtQml/qqmlregistration.h>

#include "app/qmlsingleton.h"
#include "modelstack.h"

class QQmlEngine;

/// The fixture table's stack (over the DeviceModel) as the QML singleton "FixtureModel": the stack
/// the application made and keeps (registerApplicationTypes()).
struct FixtureModelSingleton
{
    Q_GADGET
    QML_FOREIGN(ModelStack)
    QML_NAMED_ELEMENT(FixtureModel)
    QML_SINGLETON

public:
    static ModelStack *create(QQmlEngine *, QJSEngine *engine)
    {
        return QmlSingleton<ModelStack, FixtureModelSingleton>::create(engine);
    }
};
