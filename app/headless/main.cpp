// tezctld: the controller without a window, for a rack or a service manager. It shares every
// part of tezctl below the window: the settings store, the layout file, the log, the show
// control and the orderly end.

#include <QCoreApplication>
#include <QLoggingCategory>

#include <cstdio>

#include "app/settings.h"
#include "app/updatemanager.h"

#include "headlessoptions.h"
#include "headlessservice.h"
#include "stderrlog.h"

using namespace Qt::StringLiterals;

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);

    // The window's filter rules: debug output only from the components a technician needs
    // when something goes wrong live.
    QLoggingCategory::setFilterRules(u"*.debug=false\n"
                                     "libtez.peer.debug=true\n"
                                     "libtez.peer.tx.debug=false\n"
                                     "libtez.ndiinput.debug=true\n"
                                     "libtez.network.udp.debug=true\n"_s);

    // The window's identity: the same settings store, layout file and log folder.
    QCoreApplication::setApplicationVersion(QString::fromLatin1(UpdateManager::kAppVersionString));
    QCoreApplication::setApplicationName(u"vendrel"_s);
    QCoreApplication::setOrganizationName(u"Brelo Systems"_s);
    QCoreApplication::setOrganizationDomain(u"brelo.example"_s);

    QString error;
    const std::optional<HeadlessOptions> options =
            HeadlessOptions::parse(QCoreApplication::arguments(), &error);
    if (!options) {
        std::fprintf(stderr, "tezctld: %s\nTry tezctld --help.\n", qPrintable(error));
        return 2;
    }
    if (options->help) {
        std::fputs(qPrintable(HeadlessOptions::helpText()), stdout);
        return 0;
    }
    if (!options->settingsFile.isEmpty())
        Settings::setStoreFile(options->settingsFile);

    StderrLog::install();
    return HeadlessService::run(*options);
}
