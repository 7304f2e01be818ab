// tezctl: the application. Hosts the library on a backend thread and shows it in Qt Quick.

#include <QDateTime>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickStyle>
#include <QUrl>

#include "backendinterface.h"
#include "logemitter.h"
#include "qmlregistrations.h"
#include "updatemanager.h"

using namespace Qt::StringLiterals;

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(u"Material"_s);

    // Debug output only from the components a technician needs when something goes wrong live.
    QLoggingCategory::setFilterRules(u"*.debug=false\n"
                                     "libtez.peer.debug=true\n"
                                     "libtez.peer.tx.debug=false\n"
                                     "libtez.ndiinput.debug=true\n"
                                     "libtez.network.udp.debug=true\n"_s);

    QCoreApplication::setApplicationVersion(QString::fromLatin1(UpdateManager::kAppVersionString));
    QGuiApplication::setApplicationDisplayName(u"Vendrel"_s);
    QCoreApplication::setApplicationName(u"vendrel"_s);
    QGuiApplication::setDesktopFileName(u"vendrel"_s);
    QCoreApplication::setOrganizationName(u"Brelo Systems"_s);
    QCoreApplication::setOrganizationDomain(u"brelo.example"_s);

    const QString logDirectory = LogEmitter::logDirectory();
    registerFixtureSettingsType();
    LogEmitter::init(LogEmitter::logFilePath(logDirectory, QDateTime::currentDateTime()));

    registerApplicationTypes(&app);
    registerShutdownNotifier(&app);

    QObject::connect(BackendInterface::instance(), &BackendInterface::aboutToStop, &app,
                     &QCoreApplication::quit);
    BackendInterface::instance()->startBackend();

    QQmlApplicationEngine engine;
    engine.rootContext()->setContextProperty(u"QT_VERSION"_s, QString::fromLatin1(qVersion()));
    const QUrl url(u"qrc:/qt/qml/tezwidgets/main.qml"_s);
    QObject::connect(
            &engine, &QQmlApplicationEngine::objectCreated, &app,
            [url](QObject *object, const QUrl &objectUrl) {
                if (!object && objectUrl == url)
                    QCoreApplication::exit(-1);
            },
            Qt::QueuedConnection);
    engine.load(url);
    return app.exec();
}
