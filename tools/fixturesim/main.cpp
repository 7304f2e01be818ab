// tezfixturesim: plays simulated LED fixtures on the network for tests, demos and
// commissioning without hardware.

#include <QCoreApplication>

#include <cstdio>
#include <unistd.h>

#include "linereader.h"
#include "signalwatcher.h"
#include "simoptions.h"
#include "simulator.h"

using namespace Qt::StringLiterals;

namespace {

constexpr int kExitRuntimeFailure = 1;
constexpr int kExitUsage = 2;

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(u"tezfixturesim"_s);

    const SimOptions::Result options = SimOptions::parse(QCoreApplication::arguments());
    if (options.helpRequested) {
        std::fputs(qPrintable(options.helpText), stdout);
        return 0;
    }
    // No configuration means the arguments were unusable. The exit code 2 lets a caller tell this
    // from a runtime failure, which gives 1.
    if (!options.config) {
        std::fprintf(
            stderr, "tezfixturesim: %s\nTry 'tezfixturesim --help'.\n", qPrintable(options.error));
        return kExitUsage;
    }

    // Installed before the simulator starts, so a signal during start() waits in the pipe and is
    // delivered once the event loop runs.
    SignalWatcher signalWatcher;
    QString error;
    if (!signalWatcher.install(&error)) {
        std::fprintf(stderr, "tezfixturesim: %s\n", qPrintable(error));
        return kExitRuntimeFailure;
    }

    Simulator simulator(*options.config);
    // Queued because exit() has no effect before exec() runs: a finished() emitted during start()
    // would otherwise be lost and the process would keep running.
    QObject::connect(
        &simulator, &Simulator::finished, &app, &QCoreApplication::exit, Qt::QueuedConnection);
    QObject::connect(&signalWatcher, &SignalWatcher::signalReceived, &simulator, &Simulator::stop);
    // Lines are read from the event loop, so commands typed early wait until the loop runs.
    const LineReader commands(STDIN_FILENO);
    QObject::connect(&commands, &LineReader::lineReceived, &simulator, &Simulator::handleCommand);

    if (!simulator.start(&error)) {
        std::fprintf(stderr, "tezfixturesim: %s\n", qPrintable(error));
        return kExitRuntimeFailure;
    }
    return QCoreApplication::exec();
}
