#pragma once

#include <QJSEngine>
#include <QPointer>

namespace QmlSingletonCheck {
/// Whether engine may be given object as the singleton wrapper describes (its element name is
/// in the warnings): an object exists, lives in the engine's thread, and no other engine was
/// given it before (bound remembers the first). Logs why not.
[[nodiscard]] bool admits(const QObject *object, QJSEngine *&bound, QJSEngine *engine,
                          const QMetaObject &wrapper);
} // namespace QmlSingletonCheck

/// The object that the application made for one QML singleton, handed to the QML engine when
/// it first asks for it, through the static create() of the singleton's foreign type Wrapper
/// (QML_FOREIGN, QML_NAMED_ELEMENT, QML_SINGLETON), which calls create() here. A foreign type,
/// because for a class that can be made without arguments the engine would make its own.
/// The engine never owns the object: it lives as long as the application keeps it, which must
/// be longer than the engine. As with a registered singleton instance, one engine only is given
/// it, in the object's own thread; a later set() hands the new object to the next engine.
///
/// Main thread.
template<typename T, typename Wrapper>
class QmlSingleton
{
public:
    static void set(T *object)
    {
        s_object = object;
        s_engine = nullptr;
    }

    static T *create(QJSEngine *engine)
    {
        if (!QmlSingletonCheck::admits(s_object, s_engine, engine, Wrapper::staticMetaObject))
            return nullptr;
        QJSEngine::setObjectOwnership(s_object, QJSEngine::CppOwnership);
        return s_object;
    }

private:
    static inline QPointer<T> s_object;
    // Not a guarded pointer: an engine made after the first one has gone must not take over
    // an object whose QML context died with that engine.
    static inline QJSEngine *s_engine = nullptr;
};
