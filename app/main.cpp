// tezctl: the application. Hosts the library on a backend thread and shows it in Qt Quick.

#include <QGuiApplication>
#include <QQuickStyle>
#include <QUrl>

#include "application.h"
#include "programidentity.h"

using namespace Qt::StringLiterals;

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(u"Material"_s);

    ProgramIdentity::apply();
    QGuiApplication::setApplicationDisplayName(u"Vendrel"_s);
    QGuiApplication::setDesktopFileName(u"vendrel"_s);

    return runApplication(app, QUrl(u"qrc:/qt/qml/tezwidgets/main.qml"_s));
}
