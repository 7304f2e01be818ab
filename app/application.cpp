/*
 * Brings the process up in dependency order, runs the event loop and takes everything down again.
 * The log, the settings and the objects QML needs come first, then the show control, the backend
 * thread and last the root document. A termination signal, the end of the session and a root
 * document that fails to load all end in ShutdownController::requestShutdown(). Objects the
 * backend publishes to stay alive until waitForBackend() has returned.
 */
#include "application.h"

#include <memory>

#include <QDateTime>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QUrl>

#include "backendinterface.h"
#include "backendnotifier.h"
#include "logemitter.h"
#include "logpruning.h"
#include "models/ethernetinterfacemodel.h"
#include "models/modelstack.h"
#include "models/outputmodel.h"
#include "qmlregistrations.h"
#include "settings.h"
#include "showcontrol/showcontrol.h"
#include "shutdowncontroller.h"
#include "terminationsignals.h"

using namespace Qt::StringLiterals;

int runApplication(QGuiApplication &application, const QUrl &rootDocument)
{
    const QString logDirectory = LogEmitter::logDirectory();
    registerFixtureSettingsType();
    // Taken once, so that the log file's name and the pruning work from the same moment.
    const QDateTime startTime = QDateTime::currentDateTime();
    LogEmitter::init(LogEmitter::logFilePath(logDirectory, startTime));
    pruneLogFiles(logDirectory, Settings::instance()->getLogFilesKept(),
                  Settings::instance()->getLogDaysKept(), startTime);

    const ApplicationObjects objects = registerApplicationTypes(&application);
    BackendNotifier *notifier = registerShutdownNotifier(&application);

    // Before the backend starts, so that it hears the library's first events.
    auto showControl = std::make_unique<ShowControl>(Settings::instance());

    BackendInterface *backend = BackendInterface::instance();
    // Declared before termination and the engine, so it outlives both; the lambdas below hold a
    // reference to it.
    ShutdownController shutdown(backend);
    TerminationSignals termination;
    QObject::connect(&termination, &TerminationSignals::terminationRequested, &shutdown,
                     [&shutdown] { shutdown.requestShutdown(0); });
#if QT_CONFIG(sessionmanager)
    QObject::connect(&application, &QGuiApplication::commitDataRequest, &shutdown,
                     [&shutdown] { shutdown.requestShutdown(0); });
#endif
    backend->startBackend();

    int exitCode = 0;
    {
        QQmlApplicationEngine engine;
        engine.rootContext()->setContextProperty(u"QT_VERSION"_s, QString::fromLatin1(qVersion()));
        // Queued, because load() can fail before exec() runs, when there is no event loop to end
        // yet. A null object for rootDocument then gives the exit code -1 once the loop turns.
        QObject::connect(
                &engine, &QQmlApplicationEngine::objectCreated, &shutdown,
                [rootDocument, &shutdown](QObject *object, const QUrl &objectUrl) {
                    if (!object && objectUrl == rootDocument)
                        shutdown.requestShutdown(-1);
                },
                Qt::QueuedConnection);
        engine.load(rootDocument);
        exitCode = QCoreApplication::exec();
        // The engine and the models go only after the backend has stopped publishing.
        shutdown.waitForBackend();
        Settings::instance()->sync();
    }
    // The models go here rather than with the application object, while deferred deletions
    // still run: their bus subscriptions are cleaned up that way.
    showControl.reset();
    delete notifier;
    delete objects.ethernetModel;
    delete objects.outputModel;
    delete objects.fixtureStack;
    delete objects.peerStack;
    // exec() has returned, so no loop is left to carry out deleteLater(); the handler is restored
    // after this, so that messages from these deletions still reach the log.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    LogEmitter::restorePreviousHandler();
    return exitCode;
}
