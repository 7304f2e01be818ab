// tezctl: the application. Hosts the library on a backend thread and shows it in Qt Quick.

#include <QGuiApplication>
#include <QLoggingCategory>
#include <QQuickStyle>
#include <QUrl>

#include "application.h"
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

    return runApplication(app, QUrl(u"qrc:/qt/qml/tezwidgets/main.qml"_s));
}
