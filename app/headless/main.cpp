// tezctld: the controller without a window, for a rack or a service manager. It shares every
// part of tezctl below the window: the settings store, the layout file, the log, the show
// control and the orderly end.

#include <QCoreApplication>

#include <cstdio>

#include "app/programidentity.h"
#include "app/settings.h"

#include "headlessoptions.h"
#include "headlessservice.h"
#include "stderrlog.h"

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);

    // The window's identity and log filter: the same settings store, layout file and log folder.
    ProgramIdentity::apply();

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
