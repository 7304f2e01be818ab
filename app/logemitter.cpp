#include "logemitter.h"

#include <cstdio>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QLoggingCategory>
#include <QMutexLocker>
#include <QStandardPaths>

#include "app/qmlsingleton.h"

using namespace Qt::StringLiterals;

Q_STATIC_LOGGING_CATEGORY(lcLogEmitter, "app.logemitter")

namespace {

constexpr auto kMessagePattern =
        "[%{time yyyyMMdd h:mm:ss.zzz ttt} %{if-debug}DEBUG%{endif}%{if-info}INFO%{endif}"
        "%{if-warning}WARNING%{endif}%{if-critical}CRITICAL%{endif}%{if-fatal}FATAL%{endif}] "
        "%{category}: %{message}";

// Written once by init() before any other thread logs through the emitter.
QtMessageHandler s_previousHandler = nullptr;

// Set while this thread runs the handler: a message logged from inside it (the emitter's own
// complaints) goes straight to standard error instead of recursing.
thread_local bool t_inHandler = false;

} // namespace

LogEmitter::LogEmitter(QObject *parent)
    : LogEmitter(u"log.txt"_s, parent)
{
}

LogEmitter::LogEmitter(const QString &logFileName, QObject *parent)
    : QObject(parent)
    , m_logFileName(logFileName)
{
}

void LogEmitter::init(const QString &path)
{
    s_previousHandler = qInstallMessageHandler(&LogEmitter::logExtended);
    qSetMessagePattern(QString::fromLatin1(kMessagePattern));
    get()->setLogFile(path);
}

void LogEmitter::restorePreviousHandler()
{
    qInstallMessageHandler(s_previousHandler);
    s_previousHandler = nullptr;
}

LogEmitter *LogEmitter::get()
{
    // Never deleted: threads may log until the very end of the process.
    static LogEmitter *const emitter = new LogEmitter; // leaked on purpose, see above
    return emitter;
}

LogEmitter *LogEmitterSingleton::create(QQmlEngine *, QJSEngine *engine)
{
    return QmlSingleton<LogEmitter, LogEmitterSingleton>::create(engine);
}

void LogEmitter::logExtended(QtMsgType type, const QMessageLogContext &context,
                             const QString &message)
{
    const QString line = qFormatLogMessage(type, context, message);
    if (t_inHandler) {
        std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
        std::fflush(stderr);
        return;
    }
    t_inHandler = true;
    get()->addNewMessage(line);
    if (s_previousHandler)
        s_previousHandler(type, context, message);
    t_inHandler = false;
}

QString LogEmitter::logDirectory()
{
#ifdef Q_OS_MACOS
    QString base = QDir::homePath() + u"/Library/Logs"_s;
#else
    QString base = QStandardPaths::writableLocation(QStandardPaths::GenericStateLocation);
    if (base.isEmpty())
        base = QDir::homePath();
#endif
    const QString directory = base + u'/' + QCoreApplication::applicationName() + u'/';
    if (!QDir().mkpath(directory))
        qCWarning(lcLogEmitter) << "Cannot create log directory" << directory;
    return directory;
}

QString LogEmitter::logFilePath(const QString &directory, const QDateTime &startTime)
{
    return directory + startTime.toString(u"yyyyMMdd-hhmmss"_s) + u".log"_s;
}

void LogEmitter::addNewMessage(const QString &line)
{
    Q_EMIT newMessageReceived(line);
    if (!m_writeToFile.load())
        return;
    {
        const QMutexLocker locker(&m_fileMutex);
        if (m_file.isOpen()) {
            // One write per line, flushed at once, so the file is complete up to the last
            // message even if the process is killed.
            m_file.write((line + u'\n').toUtf8());
            m_file.flush();
            return;
        }
    }
    qCCritical(lcLogEmitter) << "File logging is enabled, but log file is not open.";
}

void LogEmitter::setLogFile(const QString &path)
{
    QString error;
    {
        const QMutexLocker locker(&m_fileMutex);
        if (m_file.isOpen())
            m_file.close();
        m_file.setFileName(path);
        m_logFileName = path;
        if (!m_file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
            error = m_file.errorString();
            // Off before the complaint is logged, so the complaint is not offered to the file.
            m_writeToFile.store(false);
        }
    }
    if (!error.isNull())
        qCCritical(lcLogEmitter) << "Cannot open" << path << ":" << error;
    Q_EMIT logFileChanged();
}

void LogEmitter::setWriteToFile(bool value)
{
    m_writeToFile.store(value);
    Q_EMIT writeToFileEnabledChanged();
}

bool LogEmitter::writeToFileEnabled() const
{
    return m_writeToFile.load();
}

QString LogEmitter::logFile() const
{
    const QMutexLocker locker(&m_fileMutex);
    return m_logFileName;
}
