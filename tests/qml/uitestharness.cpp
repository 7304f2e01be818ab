/*
 * Sets up the process for user interface tests and takes it down again. The constructor isolates
 * the settings before it registers anything, then wires the notifier's shutdown request to the
 * fake backend. Tests load the window and look up items in between, and tearDown() comes last,
 * once the engines are gone.
 */
#include "uitestharness.h"

#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QQuickStyle>
#include <QTimer>

#include "app/models/ethernetinterfacemodel.h"
#include "app/models/modelstack.h"
#include "app/models/outputmodel.h"
#include "app/updatemanager.h"
#include "isolatedsettings.h"

using namespace Qt::StringLiterals;

void FakeBackend::requestStop()
{
    // The real backend stops its network thread and waits for it; 100 ms stands for that.
    QTimer::singleShot(100, this, [this] {
        // Cleared before the signal, so that a slot on stopped() already sees running() as false.
        m_running = false;
        Q_EMIT stopped();
    });
}

UiTestHarness::UiTestHarness()
{
    isolateSettings(m_settingsDirectory.path());
    QCoreApplication::setApplicationVersion(QString::fromLatin1(UpdateManager::kAppVersionString));
    QCoreApplication::setOrganizationDomain(u"brelo.example"_s);
    QGuiApplication::setApplicationDisplayName(u"Vendrel"_s);
    QQuickStyle::setStyle(u"Material"_s);

    registerFixtureSettingsType();
    objects = registerApplicationTypes(QCoreApplication::instance());
    notifier = new TestNotifier(QCoreApplication::instance());
    registerBackendNotifier(notifier.data());
    backend = new FakeBackend(QCoreApplication::instance());
    QObject::connect(notifier, &TestNotifier::requestShutdown, backend, &FakeBackend::requestStop);
}

QQuickWindow *UiTestHarness::loadMainWindow(QQmlApplicationEngine &engine)
{
    engine.rootContext()->setContextProperty(u"QT_VERSION"_s, QString::fromLatin1(qVersion()));
    engine.load(QUrl(u"qrc:/qt/qml/tezwidgets/main.qml"_s));
    // load() returns no status; a failed load shows as a missing root object. The engine must be
    // fresh, since an earlier root would make the count 2 and the result null.
    if (engine.rootObjects().size() != 1)
        return nullptr;
    return qobject_cast<QQuickWindow *>(engine.rootObjects().constFirst());
}

QQuickItem *UiTestHarness::findItem(QQuickItem *from, const QString &name)
{
    QList<QQuickItem *> pending { from };
    while (!pending.isEmpty()) {
        // Taking from the end searches depth first, with the last child before its siblings; that
        // decides which item wins when a name occurs twice. The starting item is tested too.
        QQuickItem *item = pending.takeLast();
        if (item->objectName() == name)
            return item;
        pending.append(item->childItems());
    }
    return nullptr;
}

void UiTestHarness::tearDown()
{
    // Children of the application object; deleting them here rather than with it lets the
    // message broker's deferred clean-up run.
    delete backend;
    delete notifier;
    delete objects.ethernetModel;
    delete objects.outputModel;
    delete objects.fixtureStack;
    delete objects.peerStack;
    objects = {};
    // Runs pending deleteLater() calls now, for all objects of this thread, without returning to
    // the event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}
