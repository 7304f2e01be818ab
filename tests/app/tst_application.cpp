#include <QFile>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <csignal>
#include <cstdio>

#include <unistd.h>

#include <support/testnetwork.h>

#include "app/application.h"
#include "app/backendinterface.h"

using namespace Qt::StringLiterals;

// The application's whole run, each case in a process of its own (the backend is one per
// process): this program runs a case itself when TEZ_APPLICATION_CASE names one, with the root
// document TEZ_APPLICATION_ROOT, and prints what it found on standard output.

namespace {

// A window that refuses to close, like the main window before the quit dialog was confirmed.
constexpr auto kRefusingWindow = "import QtQuick\n"
                                 "Window {\n"
                                 "    visible: true\n"
                                 "    onClosing: (close) => close.accepted = false\n"
                                 "}\n";
constexpr auto kBrokenDocument = "import QtQuick\nWindow { this is not a document\n";

void caseHandler(QtMsgType, const QMessageLogContext &, const QString &message)
{
    std::fprintf(stderr, "%s\n", qPrintable(message));
}

void print(const QByteArray &line)
{
    std::fprintf(stdout, "%s\n", line.constData());
    std::fflush(stdout);
}

int runCase(int argc, char **argv)
{
    QGuiApplication app(argc, argv);
    QCoreApplication::setOrganizationName(u"Brelo Systems"_s);
    QCoreApplication::setApplicationName(u"vendrel"_s);
    qInstallMessageHandler(&caseHandler);
    QLoggingCategory::setFilterRules(u"*.debug=false"_s);
    const QByteArray name = qgetenv("TEZ_APPLICATION_CASE");
    const QUrl root = QUrl::fromLocalFile(qEnvironmentVariable("TEZ_APPLICATION_ROOT"));

    // "ready" once the window shows with the backend running; "stop" then stops the backend
    // the way the library could, without the quit dialog.
    QTimer readiness;
    QObject::connect(&readiness, &QTimer::timeout, &app, [&] {
        if (QGuiApplication::topLevelWindows().isEmpty()
            || !BackendInterface::instance()->isRunning())
            return;
        readiness.stop();
        print("ready");
        if (name == "stop")
            Q_EMIT BackendInterface::instance()->requestStop();
        // A main thread that never returns to its event loop: only the watchdog can end this.
        while (name == "stuck")
            ::pause();
    });
    readiness.start(50);

    const int exitCode = runApplication(app, root);
    const bool restored = qInstallMessageHandler(nullptr) == &caseHandler;
    print("result exit=" + QByteArray::number(exitCode) + " stopped="
          + QByteArray::number(BackendInterface::instance()->hasStopped()) + " handler="
          + QByteArray::number(restored));
    return 0;
}

} // namespace

class tst_Application : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void rootDocumentFailsToLoad();
    void terminationSignalShutsDown_data();
    void terminationSignalShutsDown();
    void backendStopEndsTheProcess();
    void stuckShutdownIsCutShort();

private:
    // Starts this program on the test host running the case; null when it cannot start.
    std::unique_ptr<QProcess> startCase(const QByteArray &name, const char *document);
    static QByteArray waitForLine(QProcess &process, const QByteArray &start);

    QTemporaryDir m_dir;
    std::unique_ptr<TestSupport::TestNetwork> m_network;
};

void tst_Application::initTestCase()
{
    TEZ_REQUIRE_TEST_NETWORK();
    QVERIFY(m_dir.isValid());
    m_network = std::make_unique<TestSupport::TestNetwork>();
    QVERIFY2(m_network->build({ { u"host"_s, u"eth0"_s, u"198.18.11.1/24"_s,
                                  u"02:00:00:00:11:01"_s } }),
             qPrintable(m_network->errorString()));
    // Settings, logs and the video stand-in's configuration of the cases stay in here.
    qputenv("HOME", m_dir.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", m_dir.filePath(u"config"_s).toUtf8());
    qputenv("XDG_STATE_HOME", m_dir.filePath(u"state"_s).toUtf8());
}

std::unique_ptr<QProcess> tst_Application::startCase(const QByteArray &name, const char *document)
{
    const QString path = m_dir.filePath(QString::fromLatin1(name) + u".qml"_s);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(document) < 0)
        return nullptr;
    file.close();
    qputenv("TEZ_APPLICATION_CASE", name);
    qputenv("TEZ_APPLICATION_ROOT", path.toUtf8());
    auto process = m_network->start(u"host"_s, QCoreApplication::applicationFilePath(), {});
    qunsetenv("TEZ_APPLICATION_CASE");
    if (!process || !process->waitForStarted(10000))
        return nullptr;
    return process;
}

QByteArray tst_Application::waitForLine(QProcess &process, const QByteArray &start)
{
    for (;;) {
        while (process.canReadLine()) {
            const QByteArray line = process.readLine().trimmed();
            if (line.startsWith(start))
                return line;
        }
        if (!process.waitForReadyRead(30000))
            return {};
    }
}

// The root document does not load: the program ends with -1, but only after the backend has
// stopped, and with the message handler given back (no crash at exit, no lost messages).
void tst_Application::rootDocumentFailsToLoad()
{
    const auto process = startCase("broken", kBrokenDocument);
    QVERIFY(process);
    QCOMPARE(waitForLine(*process, "result"), "result exit=-1 stopped=1 handler=1"_ba);
    QVERIFY(process->waitForFinished(30000));
    QVERIFY2(process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0,
             process->readAllStandardError().right(4000).constData());
}

void tst_Application::terminationSignalShutsDown_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGHUP") << int(SIGHUP);
}

// A signal runs the orderly shutdown, also while the window refuses to close.
void tst_Application::terminationSignalShutsDown()
{
    QFETCH(int, signalNumber);
    const auto process = startCase("signal", kRefusingWindow);
    QVERIFY(process);
    QCOMPARE(waitForLine(*process, "ready"), "ready"_ba);
    QCOMPARE(::kill(pid_t(process->processId()), signalNumber), 0);
    QCOMPARE(waitForLine(*process, "result"), "result exit=0 stopped=1 handler=1"_ba);
    QVERIFY(process->waitForFinished(30000));
    const QByteArray errors = process->readAllStandardError();
    QVERIFY2(process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0,
             errors.right(4000).constData());
    QVERIFY(errors.contains("received: shutting down"));
}

// The backend stopping by itself ends the program although the window refuses to close.
void tst_Application::backendStopEndsTheProcess()
{
    const auto process = startCase("stop", kRefusingWindow);
    QVERIFY(process);
    QCOMPARE(waitForLine(*process, "result"), "result exit=0 stopped=1 handler=1"_ba);
    QVERIFY(process->waitForFinished(30000));
    QVERIFY2(process->exitStatus() == QProcess::NormalExit && process->exitCode() == 0,
             process->readAllStandardError().right(4000).constData());
}

// A termination signal ends the program even when the orderly path cannot run: the main thread
// is stuck, and the watchdog ends the process with 128 + the signal's number and says so.
void tst_Application::stuckShutdownIsCutShort()
{
    const auto process = startCase("stuck", kRefusingWindow);
    QVERIFY(process);
    QCOMPARE(waitForLine(*process, "ready"), "ready"_ba);
    QCOMPARE(::kill(pid_t(process->processId()), SIGTERM), 0);
    QVERIFY(process->waitForFinished(10000));
    const QByteArray errors = process->readAllStandardError();
    QVERIFY2(process->exitStatus() == QProcess::NormalExit && process->exitCode() == 128 + SIGTERM,
             errors.right(4000).constData());
    QVERIFY(errors.contains("the orderly shutdown did not finish within"));
    QVERIFY(!process->readAllStandardOutput().contains("result"));
}

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsSet("TEZ_APPLICATION_CASE"))
        return runCase(argc, argv);
    QCoreApplication app(argc, argv);
    tst_Application test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_application.moc"
