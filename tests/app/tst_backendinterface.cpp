#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <support/testnetwork.h>

#include "app/backendinterface.h"

using namespace Qt::StringLiterals;

class tst_BackendInterface : public QObject
{
    Q_OBJECT

private slots:
    void shutdownChain();
};

// The whole life of the process-wide backend, with the real library, on a host of its own.
void tst_BackendInterface::shutdownChain()
{
    TEZ_REQUIRE_TEST_NETWORK();
    TestSupport::TestNetwork network;
    QVERIFY2(network.build({ { u"host"_s, u"eth0"_s, u"198.18.7.1/24"_s, u"02:00:00:00:07:01"_s } }),
             qPrintable(network.errorString()));
    // Threads started from here on (backend, network, capture) live on the test host.
    QVERIFY(network.enter(u"host"_s));
    const QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    QLoggingCategory::setFilterRules(u"app.backend.debug=true"_s);

    BackendInterface *backend = BackendInterface::instance();
    QSignalSpy running(backend, &BackendInterface::isRunningChanged);
    QSignalSpy stopped(backend, &BackendInterface::aboutToStop);
    QTest::ignoreMessage(QtDebugMsg, "Start backend");
    QTest::ignoreMessage(QtDebugMsg, "Start backend");
    backend->startBackend();
    backend->startBackend();
    QCOMPARE(running.size(), 1);
    QVERIFY(backend->isRunning());
    const QList<QThread *> threads = backend->findChildren<QThread *>();
    QCOMPARE(threads.size(), 1);
    QTRY_VERIFY(threads.first()->isRunning());
    QVERIFY(threads.first()->objectName().startsWith(u"BackendThread (0x"_s));
    QTest::qWait(300); // let the library come up

    // The main thread keeps turning while the backend stops: the longest pause between two
    // ticks of a 10 ms timer stays far below the time the stop takes.
    QElapsedTimer sinceTick;
    sinceTick.start();
    qint64 longestPause = 0;
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, this, [&] {
        longestPause = std::max(longestPause, sinceTick.restart());
    });
    ticker.start(10);

    Q_EMIT backend->requestStop();
    Q_EMIT backend->requestStop();
    QTRY_COMPARE_WITH_TIMEOUT(stopped.size(), 1, 20000);
    QVERIFY(threads.first()->isFinished());
    QTest::qWait(100);
    QCOMPARE(stopped.size(), 1);
    QVERIFY2(longestPause < 1000, qPrintable(QString::number(longestPause)));
    QVERIFY(backend->isRunning());
}

QTEST_GUILESS_MAIN(tst_BackendInterface)
#include "tst_backendinterface.moc"
