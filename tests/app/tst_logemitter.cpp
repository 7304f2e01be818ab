/*
 * Drives the one shared LogEmitter through Qt's logging macros and compares the lines it signals
 * with the lines in its log file. The emitter is set up once for the whole run, and before each
 * test or data row it is pointed at a fresh file with writing switched on, so a test may leave
 * file logging broken or off. Most checks read the file back right after the macro returns, while
 * the emitter is still using it. Paths, folder creation and file names are checked through the
 * static functions.
 */
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <memory>
#include <vector>

#include "app/logemitter.h"

using namespace Qt::StringLiterals;

Q_STATIC_LOGGING_CATEGORY(lcTest, "test.logemitter")

namespace {

// The head of every line: local date and time to the millisecond, time zone, level word.
const QString kHead = uR"(^\[\d{8} \d{1,2}:\d{2}:\d{2}\.\d{3} \S+ )"_s;

// A file that cannot be opened gives an empty string, the same as an empty file.
QString readAll(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

// The lines of the file that this test's category wrote, without their heads.
QStringList testLines(const QString &path)
{
    // Accepts any level word. Lines without a head, such as the rest of a multi-line message or
    // the empty piece after the last newline, do not match and are left out.
    static const QRegularExpression head(kHead + uR"(\w+\] test\.logemitter: )"_s);
    QStringList lines;
    for (const QString &line : readAll(path).split(u'\n')) {
        const QRegularExpressionMatch match = head.match(line);
        if (match.hasMatch())
            lines.append(line.mid(match.capturedLength()));
    }
    return lines;
}

} // namespace

class tst_LogEmitter : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void lineHasPatternAndLevel_data();
    void lineHasPatternAndLevel();
    void multiLineMessageIsWrittenAsIs();
    void missingFolderSwitchesFileLoggingOff();
    void switchingOffAndOnResumesAppending();
    void linesOfSeveralThreadsNeverInterleave();
    void logDirectoryIsCreatedWithParents();
    void logFileIsNamedByStartTime();

private:
    // Shared by all tests, so their files lie side by side and need different names.
    QTemporaryDir m_dir;
    QString m_path;
};

void tst_LogEmitter::initTestCase()
{
    QVERIFY(m_dir.isValid());
    // The name becomes the last folder of logDirectory(), which a later test compares.
    QCoreApplication::setApplicationName(u"vendrel"_s);
    QLoggingCategory::setFilterRules(u"test.logemitter.debug=true"_s);
    m_path = m_dir.filePath(u"first.log"_s);
    LogEmitter::init(m_path);
    QVERIFY(QFile::exists(m_path));
    QCOMPARE(LogEmitter::get()->logFile(), m_path);
}

// Runs before each data row too: the debug row of lineHasPatternAndLevel() writes to
// "lineHasPatternAndLevel-debug.log". The file is set before writing is switched on, because the
// previous test may have left a path that cannot be opened.
void tst_LogEmitter::init()
{
    // Every test starts with an open file of its own and file logging on.
    m_path = m_dir.filePath(QString::fromLatin1(QTest::currentTestFunction()) + u'-'
                            + QString::fromLatin1(QTest::currentDataTag()) + u".log"_s);
    LogEmitter::get()->setLogFile(m_path);
    LogEmitter::get()->setWriteToFile(true);
}

void tst_LogEmitter::lineHasPatternAndLevel_data()
{
    // There is no row for QtFatalMsg, since a fatal message ends the process.
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("word");
    QTest::newRow("debug") << int(QtDebugMsg) << u"DEBUG"_s;
    QTest::newRow("info") << int(QtInfoMsg) << u"INFO"_s;
    QTest::newRow("warning") << int(QtWarningMsg) << u"WARNING"_s;
    QTest::newRow("critical") << int(QtCriticalMsg) << u"CRITICAL"_s;
}

void tst_LogEmitter::lineHasPatternAndLevel()
{
    QFETCH(int, type);
    QFETCH(QString, word);
    QSignalSpy lines(LogEmitter::get(), &LogEmitter::newMessageReceived);

    // ignoreMessage() fails the test if the message never reaches Qt Test, so these two rows also
    // need the emitter to pass messages on.
    const auto msgType = QtMsgType(type);
    if (msgType == QtWarningMsg || msgType == QtCriticalMsg)
        QTest::ignoreMessage(msgType, "a message");
    switch (msgType) {
    case QtDebugMsg:
        qCDebug(lcTest) << "a message";
        break;
    case QtInfoMsg:
        qCInfo(lcTest) << "a message";
        break;
    case QtWarningMsg:
        qCWarning(lcTest) << "a message";
        break;
    default:
        qCCritical(lcTest) << "a message";
        break;
    }

    // No event loop runs in between, so the signal has to be emitted during the logging call.
    QCOMPARE(lines.size(), 1);
    const QString line = lines.first().first().toString();
    const QRegularExpression pattern(kHead + word + uR"(\] test\.logemitter: a message$)"_s);
    QVERIFY2(pattern.match(line).hasMatch(), qPrintable(line));
    // The file is new for this row, so it must hold this line and nothing else.
    QCOMPARE(readAll(m_path), line + u'\n');
}

void tst_LogEmitter::multiLineMessageIsWrittenAsIs()
{
    qCInfo(lcTest, "first\nsecond");
    const QString text = readAll(m_path);
    QVERIFY2(text.endsWith(u"test.logemitter: first\nsecond\n"_s), qPrintable(text));
}

void tst_LogEmitter::missingFolderSwitchesFileLoggingOff()
{
    // Opening a file does not create its parent folder, so this path is certain to fail.
    const QString missing = m_dir.filePath(u"missing/run.log"_s);
    QSignalSpy lines(LogEmitter::get(), &LogEmitter::newMessageReceived);
    QSignalSpy fileChanged(LogEmitter::get(), &LogEmitter::logFileChanged);

    QTest::ignoreMessage(QtCriticalMsg,
                         QRegularExpression(uR"(^Cannot open ".*missing/run\.log" : ".+"$)"_s));
    LogEmitter::get()->setLogFile(missing);
    // The change of path is signalled even though the file could not be opened.
    QCOMPARE(fileChanged.size(), 1);
    QVERIFY(!LogEmitter::get()->writeToFileEnabled());
    QCOMPARE(lines.size(), 1); // the complaint reaches the log view
    QVERIFY(lines.first().first().toString().contains(u"Cannot open"_s));

    qCInfo(lcTest) << "after the failure";
    QCOMPARE(lines.size(), 2);
    QVERIFY(!QFile::exists(missing));
    QVERIFY(!QDir(m_dir.filePath(u"missing"_s)).exists());

    // On again without a file: the complaint about it must not re-enter the handler, so the
    // view sees the line itself and nothing else.
    LogEmitter::get()->setWriteToFile(true);
    qCInfo(lcTest) << "without a file";
    QCOMPARE(lines.size(), 3);
    QVERIFY(!QFile::exists(missing));
}

void tst_LogEmitter::switchingOffAndOnResumesAppending()
{
    // An earlier run of the same second left its lines: they stay.
    LogEmitter::get()->setLogFile(m_dir.filePath(u"other.log"_s));
    {
        // The block closes the file, and so flushes the text, before the emitter opens it again.
        QFile earlier(m_path);
        QVERIFY(earlier.open(QIODevice::WriteOnly | QIODevice::Truncate));
        earlier.write("earlier run\n");
    }
    LogEmitter::get()->setLogFile(m_path);

    QSignalSpy enabledChanged(LogEmitter::get(), &LogEmitter::writeToFileEnabledChanged);
    qCInfo(lcTest) << "one";
    LogEmitter::get()->setWriteToFile(false);
    qCInfo(lcTest) << "two";
    LogEmitter::get()->setWriteToFile(true);
    LogEmitter::get()->setWriteToFile(true); // notifies also without a change
    qCInfo(lcTest) << "three";

    // One signal per call: off, on, and on again.
    QCOMPARE(enabledChanged.size(), 3);
    QVERIFY(readAll(m_path).startsWith(u"earlier run\n"_s));
    QCOMPARE(testLines(m_path), QStringList({ u"one"_s, u"three"_s }));
}

void tst_LogEmitter::linesOfSeveralThreadsNeverInterleave()
{
    constexpr int kThreads = 4;
    constexpr int kLines = 200;
    const QString padding(200, u'x');
    std::vector<std::unique_ptr<QThread>> threads;
    for (int t = 0; t < kThreads; ++t) {
        // Each thread gets its own copy of t, as the loop variable changes while the threads run.
        threads.emplace_back(QThread::create([t, padding] {
            // Without noquote() the string would be written in quotation marks and the body
            // pattern would not match.
            for (int i = 0; i < kLines; ++i)
                qCInfo(lcTest).noquote() << u"thread %1 line %2 %3"_s.arg(t).arg(i).arg(padding);
        }));
        threads.back()->start();
    }
    for (const auto &thread : threads)
        QVERIFY(thread->wait());

    const QStringList lines = testLines(m_path);
    // A line broken into another's head lowers this count of 800; one broken into another's text
    // fails the body pattern below.
    QCOMPARE(lines.size(), kThreads * kLines);
    const QRegularExpression body(uR"(^thread (\d) line (\d+) x{200}$)"_s);
    QList<int> next(kThreads, 0);
    for (const QString &line : lines) {
        const QRegularExpressionMatch match = body.match(line);
        QVERIFY2(match.hasMatch(), qPrintable(line));
        // Each thread's lines keep their order.
        const int thread = match.captured(1).toInt();
        QCOMPARE(match.captured(2).toInt(), next[thread]++);
    }
}

void tst_LogEmitter::logDirectoryIsCreatedWithParents()
{
    const QString state = m_dir.filePath(u"state/deeper"_s);
    // A null value means the variable was not set, unlike one set to empty, so it is unset again
    // afterwards. It is restored before the checks, because a failing check leaves the function at
    // once.
    const QByteArray previous = qgetenv("XDG_STATE_HOME");
    qputenv("XDG_STATE_HOME", QFile::encodeName(state));
    const QString directory = LogEmitter::logDirectory();
    if (previous.isNull())
        qunsetenv("XDG_STATE_HOME");
    else
        qputenv("XDG_STATE_HOME", previous);

#ifndef Q_OS_MACOS
    QCOMPARE(directory, state + u"/vendrel/"_s);
#endif
    QVERIFY(directory.endsWith(u"/vendrel/"_s));
    QVERIFY(QDir(directory).exists());
}

void tst_LogEmitter::logFileIsNamedByStartTime()
{
    // One-digit parts are padded with zeros and the 500 ms are dropped: 5 March, 7:08:09.5 gives
    // 20240305-070809.
    const QDateTime start(QDate(2024, 3, 5), QTime(7, 8, 9, 500));
    QCOMPARE(LogEmitter::logFilePath(u"/logs/"_s, start), u"/logs/20240305-070809.log"_s);
}

QTEST_GUILESS_MAIN(tst_LogEmitter)
#include "tst_logemitter.moc"
