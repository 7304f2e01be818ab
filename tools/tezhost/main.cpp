// tezhost: the library without the user interface. It starts the library exactly as the
// application's backend does (a backend thread, a MediaBackend and a TezInstance made there,
// startNormalOperation()), chooses the interface and the sources by publishing the commands the
// application's models publish, and prints the library's state as JSON lines (see HostLog). SIGINT or
// SIGTERM stops it through the application's shutdown chain.

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QLoggingCategory>
#include <QThread>

#include <cstdio>
#include <optional>
#include <utility>

#include <unistd.h>

#include "hostlog.h"
#include "hostrunner.h"
#include "linereader.h"
#include "signalwatcher.h"

using namespace Qt::StringLiterals;


int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(u"tezhost"_s);

    QCommandLineParser parser;
    parser.setApplicationDescription(
        u"Runs the Vendrel library without a user interface and prints its state as JSON lines."_s);
    parser.addHelpOption();
    const QCommandLineOption interfaceOption(u"interface"_s,
                                             u"Network interface for the fixtures and peers."_s,
                                             u"name"_s);
    const QCommandLineOption primaryOption(
            u"primary"_s,
            u"The primary video source: a runtime source name, file:///path, camera:<id>, "
            u"screen:<name> or a stream URL."_s,
            u"source"_s);
    const QCommandLineOption secondaryOption(
            u"secondary"_s, u"The secondary video source, in the same forms."_s, u"source"_s);
    const QCommandLineOption healthOption(u"log-health"_s,
                                          u"Print a line for every master health packet sent."_s);
    const QCommandLineOption verboseOption(u"verbose"_s,
                                           u"Print the library's debug lines on standard error."_s);
    const QCommandLineOption placeOption(
            u"place"_s,
            u"Command a fixture's placement at the start, as a saved layout does: the id (0x and "
            u"hexadecimal digits, or decimal), x and y in frame pixels, and optionally the "
            u"rotation in degrees and the zoom. May be given more than once."_s,
            u"id:x,y[,rotation[,zoom]]"_s);
    parser.addOptions({ interfaceOption, primaryOption, secondaryOption, healthOption,
                        verboseOption, placeOption });
    if (!parser.parse(app.arguments())) {
        std::fprintf(stderr, "tezhost: %s\n", qPrintable(parser.errorText()));
        return 2;
    }
    if (parser.isSet(u"help"_s))
        parser.showHelp(0);
    if (!parser.positionalArguments().isEmpty()) {
        std::fprintf(stderr, "tezhost: unexpected argument '%s'\n",
                     qPrintable(parser.positionalArguments().constFirst()));
        return 2;
    }
    HostRunner::Options options;
    options.interfaceName = parser.value(interfaceOption);
    options.primarySource = parser.value(primaryOption);
    options.secondarySource = parser.value(secondaryOption);
    options.logHealth = parser.isSet(healthOption);
    for (const QString &place : parser.values(placeOption)) {
        const std::optional<std::pair<quint64, FixtureSettings>> placement =
                HostRunner::parsePlacement(place);
        if (!placement) {
            std::fprintf(stderr, "tezhost: --place %s: expected id:x,y[,rotation[,zoom]]\n",
                         qPrintable(place));
            return 2;
        }
        options.placements.append(*placement);
    }
    // Without a chosen interface the library would use whichever the system routes multicast to.
    if (options.interfaceName.isEmpty()) {
        std::fprintf(stderr, "tezhost: --interface is required\n");
        return 2;
    }

    // QT_LOGGING_RULES still overrides this.
    if (!parser.isSet(verboseOption))
        QLoggingCategory::setFilterRules(u"*.debug=false"_s);

    SignalWatcher signalWatcher;
    QString error;
    if (!signalWatcher.install(&error)) {
        std::fprintf(stderr, "tezhost: %s\n", qPrintable(error));
        return 1;
    }

    // The application's backend thread, runner and shutdown chain: the runner stops the
    // network thread, deletes itself with the library, and the thread's end quits the loop.
    auto *backendThread = new QThread(&app);
    backendThread->setObjectName(
        QString::asprintf("BackendThread (%p)", static_cast<void *>(backendThread)));
    auto *runner = new HostRunner(options); // deletes itself on aboutToStop
    QObject::connect(backendThread, &QThread::started, runner, &HostRunner::run);
    QObject::connect(runner, &HostRunner::aboutToStop, runner, &QObject::deleteLater);
    QObject::connect(runner, &QObject::destroyed, backendThread, &QThread::quit);
    QObject::connect(backendThread, &QThread::finished, &app, &QCoreApplication::quit);
    runner->moveToThread(backendThread);

    bool stopRequested = false;
    QObject::connect(&signalWatcher, &SignalWatcher::signalReceived, &app, [&](int) {
        if (stopRequested)
            return;
        stopRequested = true;
        QMetaObject::invokeMethod(runner, &HostRunner::requestStop);
    });

    // Commands on standard input, handled in the backend thread.
    const LineReader commands(STDIN_FILENO);
    QObject::connect(&commands, &LineReader::lineReceived, &app, [runner](const QString &line) {
        QMetaObject::invokeMethod(runner, [runner, line] { runner->handleCommand(line); });
    });

    backendThread->start(QThread::InheritPriority);
    const int result = QCoreApplication::exec();
    backendThread->wait();
    HostLog::write(u"stopped"_s);
    return result;
}
