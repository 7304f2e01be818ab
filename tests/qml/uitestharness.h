#pragma once

#include <QObject>
#include <QPointer>
#include <QTemporaryDir>

#include "app/backendnotifier.h"
#include "app/qmlregistrations.h"

class QQmlApplicationEngine;
class QQuickItem;
class QQuickWindow;

/// The user interface tests' notifier: the application's own, its shutdown request going to a
/// fake backend (UiTestHarness) instead of the real one.
using TestNotifier = BackendNotifier;

/// A backend that takes a moment to stop, as the real one does: a stop request is answered by
/// stopped() only after some event-loop turns, so a test can tell whether anything ended the
/// application before the backend was down.
///
/// Lives in the main thread.
class FakeBackend : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    bool running() const { return m_running; }
    void requestStop();

Q_SIGNALS:
    void stopped();

private:
    bool m_running = true;
};

/// Everything a user interface test needs before its first QML engine: an isolated settings
/// store, the Material style, the application's real registrations, and the notifier double
/// wired to the fake backend.
class UiTestHarness
{
public:
    UiTestHarness();
    /// Destroys what the registrations made while events can still be delivered, so that
    /// deferred deletions complete. Every QML engine must be gone by then.
    void tearDown();
    UiTestHarness(const UiTestHarness &) = delete;
    UiTestHarness &operator=(const UiTestHarness &) = delete;

    /// Loads the application's main window into engine, as the program does; null on failure.
    static QQuickWindow *loadMainWindow(QQmlApplicationEngine &engine);
    /// The item of that object name below from, through the item tree (split views, menus and
    /// repeaters do not parent their items as objects); null for none.
    static QQuickItem *findItem(QQuickItem *from, const QString &name);

    ApplicationObjects objects;
    QPointer<TestNotifier> notifier;
    QPointer<FakeBackend> backend;

private:
    QTemporaryDir m_settingsDirectory;
};
