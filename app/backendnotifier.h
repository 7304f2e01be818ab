#pragma once

#include <QObject>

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
