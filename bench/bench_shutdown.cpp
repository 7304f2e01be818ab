// How long the application takes from a termination signal to the end of its process, with its
// real backend (network thread, video capture of the stand-in's first source) on a host of a test
// network of its own and its window offscreen. Each run starts a fresh process; it is ready once
// the window has looked at its interface. Prints figures; passes or fails on nothing (root only).

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <csignal>

#include <support/testnetwork.h>

using namespace Qt::StringLiterals;

namespace {

constexpr int kRuns = 7;
constexpr int kStartTimeoutMs = 60000;
constexpr int kEndTimeoutMs = 30000;
const QString kProgram = QStringLiteral(TEZCTL_PATH);

QTextStream &out()
{
    static QTextStream stream(stdout);
    return stream;
}

// Milliseconds from the signal to the end of the process, or -1 when it did not end properly.
double runOnce(TestSupport::TestNetwork &network, int signalNumber)
{
    auto process = network.start(u"host"_s, kProgram, {});
    if (!process || !process->waitForStarted(kStartTimeoutMs))
        return -1;
    QElapsedTimer waiting;
    waiting.start();
    QByteArray seen;
    while (!seen.contains("Interface eth0:") && waiting.elapsed() < kStartTimeoutMs) {
        process->waitForReadyRead(1000);
        seen += process->readAllStandardError();
    }
    if (!seen.contains("Interface eth0:")) {
        process->kill();
        process->waitForFinished();
        return -1;
    }
    QElapsedTimer ending;
    ending.start();
    ::kill(pid_t(process->processId()), signalNumber);
    const bool ended = process->waitForFinished(kEndTimeoutMs);
    const double ms = double(ending.nsecsElapsed()) / 1e6;
    if (!ended || process->exitStatus() != QProcess::NormalExit || process->exitCode() != 0) {
        process->kill();
        process->waitForFinished();
        return -1;
    }
    return ms;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (const QString reason = TestSupport::TestNetwork::unsupportedReason(); !reason.isEmpty()) {
        out() << "bench_shutdown: skipped: " << reason << Qt::endl;
        return 0;
    }
    TestSupport::TestNetwork network;
    if (!network.build({ { u"host"_s, u"eth0"_s, u"198.18.12.1/24"_s, u"02:00:00:00:12:01"_s } })) {
        out() << "bench_shutdown: " << network.errorString() << Qt::endl;
        return 1;
    }
    // A home of its own: settings, logs and the video stand-in's defaults.
    const QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + u"/config"_s).toUtf8());
    qputenv("XDG_STATE_HOME", (home.path() + u"/state"_s).toUtf8());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_FORCE_STDERR_LOGGING", "1");

    out() << "Signal to end of process, " << kRuns << " runs each (ms)" << Qt::endl;
    out() << "signal    median    max   failed" << Qt::endl;
    const QList<std::pair<const char *, int>> signalList = {
        { "SIGTERM", SIGTERM }, { "SIGINT", SIGINT }, { "SIGHUP", SIGHUP }
    };
    for (const auto &[name, number] : signalList) {
        QList<double> times;
        int failed = 0;
        for (int run = 0; run < kRuns; ++run) {
            const double ms = runOnce(network, number);
            if (ms < 0)
                ++failed;
            else
                times.append(ms);
        }
        std::sort(times.begin(), times.end());
        const double median = times.isEmpty() ? -1 : times.at(times.size() / 2);
        const double max = times.isEmpty() ? -1 : times.last();
        out() << QString::asprintf("%-8s %7.0f %7.0f %6d", name, median, max, failed) << Qt::endl;
    }
    return 0;
}
