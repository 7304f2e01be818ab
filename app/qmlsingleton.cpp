/*
 * Decides whether a QML engine may receive an application-made singleton, and logs the reason when
 * it may not.
 */
#include "qmlsingleton.h"

#include <QLoggingCategory>
#include <QMetaClassInfo>
#include <QThread>

Q_STATIC_LOGGING_CATEGORY(lcQmlSingleton, "app.qmlsingleton")

bool QmlSingletonCheck::admits(const QObject *object, QJSEngine *&bound, QJSEngine *engine,
                               const QMetaObject &wrapper)
{
    // indexOfClassInfo() gives -1 for a wrapper without an element name; the warnings then use its
    // C++ class name.
    const int element = wrapper.indexOfClassInfo("QML.Element");
    const char *name = element >= 0 ? wrapper.classInfo(element).value() : wrapper.className();
    if (!object) {
        qCWarning(lcQmlSingleton) << "The singleton" << name
                                  << "was asked for before the application made it";
        return false;
    }
    if (object->thread() != engine->thread()) {
        qCWarning(lcQmlSingleton) << "The singleton" << name
                                  << "lives in another thread than the QML engine";
        return false;
    }
    // The same engine may ask again; only a different one is refused.
    if (bound && bound != engine) {
        qCWarning(lcQmlSingleton) << "The singleton" << name
                                  << "belongs to another QML engine already";
        return false;
    }
    // Bound only after every check has passed, so a refused request leaves the earlier binding as
    // it was.
    bound = engine;
    return true;
}
