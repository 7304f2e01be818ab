/*
 * Gives QML the application's notifier through QmlSingleton, which needs the QJSEngine alone.
 */
#include "backendnotifier.h"

#include "qmlsingleton.h"

BackendNotifier *NotifierSingleton::create(QQmlEngine *, QJSEngine *engine)
{
    return QmlSingleton<BackendNotifier, NotifierSingleton>::create(engine);
}
