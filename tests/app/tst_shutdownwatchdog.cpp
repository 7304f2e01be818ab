#include <QRegularExpression>
#include <QTest>

#include <atomic>

#include "app/shutdownwatchdog.h"

using namespace Qt::StringLiterals;

namespace {

// What the watchdog would have ended the process with; 0 while it has not.
std::atomic<int> s_exitCode = 0;

void recordExit(int exitCode)
{
    s_exitCode = exitCode;
}

} // namespace

// The watchdog's thread ends the process once the grace period is over, unless disarmed first;
// here its exit function only records the code.
class tst_ShutdownWatchdog : public QObject
{
    Q_OBJECT

private slots:
    void init() { s_exitCode = 0; }
    void cutsShortOnceTheGraceIsOver();
    void disarmedInTimeEndsNothing();
    void unarmedEndsNothing();
};

void tst_ShutdownWatchdog::cutsShortOnceTheGraceIsOver()
{
    QTest::ignoreMessage(QtCriticalMsg,
                         QRegularExpression(u"did not finish within 100 ms; ending the process "
                                            "with exit code 143"_s));
    ShutdownWatchdog watchdog(100, &recordExit);
    QVERIFY(watchdog.isValid());
    watchdog.arm(143);
    watchdog.arm(130); // a second signal changes nothing
    QTRY_COMPARE(s_exitCode.load(), 143);
}

void tst_ShutdownWatchdog::disarmedInTimeEndsNothing()
{
    {
        ShutdownWatchdog watchdog(60 * 1000, &recordExit);
        watchdog.arm(143);
        watchdog.disarm();
    } // joins the thread: it has seen both
    QCOMPARE(s_exitCode.load(), 0);
}

void tst_ShutdownWatchdog::unarmedEndsNothing()
{
    {
        ShutdownWatchdog watchdog(0, &recordExit);
    }
    QCOMPARE(s_exitCode.load(), 0);
}

QTEST_GUILESS_MAIN(tst_ShutdownWatchdog)
#include "tst_shutdownwatchdog.moc"
