/*
 * Checks the messages sent to the service manager and the watchdog interval, both of which are
 * controlled by environment variables. Each test sets the variables in its own process; a test
 * socket plays the manager and shows what arrived. The environment outlives a single test, so it
 * is cleared after each one.
 */
#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>

#include "app/headless/systemdnotifier.h"
#include "support/notifysocket.h"

using namespace Qt::StringLiterals;

class tst_SystemdNotifier : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void notify_data();
    void notify();
    void withoutSocketNothingIsSent();
    void watchdogInterval_data();
    void watchdogInterval();
};

// Qt Test calls this after each data row too, so a row without a value does not see the one before
// it.
void tst_SystemdNotifier::cleanup()
{
    qunsetenv("NOTIFY_SOCKET");
    qunsetenv("WATCHDOG_USEC");
    qunsetenv("WATCHDOG_PID");
}

void tst_SystemdNotifier::notify_data()
{
    QTest::addColumn<bool>("abstract");
    QTest::newRow("a path") << false;
    QTest::newRow("an abstract name") << true;
}

void tst_SystemdNotifier::notify()
{
    QFETCH(bool, abstract);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    // A leading @ marks an abstract socket name. Such names belong to no folder, so the process id
    // keeps parallel runs apart.
    const QByteArray name = abstract
            ? "@vendrel-test-" + QByteArray::number(QCoreApplication::applicationPid())
            : QFile::encodeName(folder.filePath(u"notify"_s));
    const TestSupport::NotifySocket manager(name);
    QVERIFY(manager.isBound());
    qputenv("NOTIFY_SOCKET", name);

    QVERIFY(SystemdNotifier::notify("READY=1\nSTATUS=eth0: connected"));
    // Both assignments must arrive together as one datagram.
    QCOMPARE(manager.receive(), QList<QByteArray> { "READY=1\nSTATUS=eth0: connected" });
}

void tst_SystemdNotifier::withoutSocketNothingIsSent()
{
    QVERIFY(!SystemdNotifier::notify("READY=1"));
    qputenv("NOTIFY_SOCKET", "relative/path");
    QVERIFY(!SystemdNotifier::notify("READY=1"));
    // A manager that is gone: a failure, not a crash or a hang.
    qputenv("NOTIFY_SOCKET", "/nonexistent/notify");
    QVERIFY(!SystemdNotifier::notify("READY=1"));
}

// Zero is expected when there is no interval, when it is meant for another process and when it
// cannot be read as a number.
void tst_SystemdNotifier::watchdogInterval_data()
{
    const QByteArray ownPid = QByteArray::number(QCoreApplication::applicationPid());
    QTest::addColumn<QByteArray>("usec");
    QTest::addColumn<QByteArray>("pid");
    QTest::addColumn<qint64>("expectedUs");
    QTest::newRow("not watched") << QByteArray() << QByteArray() << qint64(0);
    QTest::newRow("for this process") << "10000000"_ba << ownPid << qint64(10'000'000);
    QTest::newRow("no pid named") << "4000000"_ba << QByteArray() << qint64(4'000'000);
    QTest::newRow("for another process") << "10000000"_ba << "1"_ba << qint64(0);
    QTest::newRow("unreadable") << "ten"_ba << ownPid << qint64(0);
}

void tst_SystemdNotifier::watchdogInterval()
{
    QFETCH(QByteArray, usec);
    QFETCH(QByteArray, pid);
    QFETCH(qint64, expectedUs);
    // An empty column means that the variable stays unset, not that it is set to an empty text.
    if (!usec.isEmpty())
        qputenv("WATCHDOG_USEC", usec);
    if (!pid.isEmpty())
        qputenv("WATCHDOG_PID", pid);
    QCOMPARE(SystemdNotifier::watchdogInterval(), std::chrono::microseconds(expectedUs));
}

QTEST_GUILESS_MAIN(tst_SystemdNotifier)

#include "tst_systemdnotifier.moc"
