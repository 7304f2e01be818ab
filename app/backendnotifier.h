#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

/// What the user interface calls to ask for the application's orderly shutdown. Lives in the
/// main thread, a child of the application object; registered for QML as "Notifier".
class BackendNotifier : public QObject
{
    Q_OBJECT

public:
    explicit BackendNotifier(QObject *parent = nullptr) : QObject(parent) { }

Q_SIGNALS:
    void requestShutdown();
};

/// The application's notifier as the QML singleton "Notifier". A foreign type, so that the engine
/// takes the application's object (QmlSingleton) instead of making one of its own.
struct NotifierSingleton
{
    Q_GADGET
    QML_FOREIGN(BackendNotifier)
    QML_NAMED_ELEMENT(Notifier)
    QML_SINGLETON

public:
    static BackendNotifier *create(QQmlEngine *, QJSEngine *engine);
};
