#pragma once

#include <QFile>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <atomic>

class QDateTime;
class QJSEngine;
class QQmlEngine;

/// The process's message handler: formats every message that passes the category filter with
/// one pattern, offers the line to the log view (newMessageReceived), appends it to this run's
/// log file and hands the message on to the handler installed before.
///
/// One per process (get()), never deleted. Lives in the main thread; logExtended() and
/// addNewMessage() run in whichever thread logged, so the file is written under a mutex and the
/// write-to-file flag is atomic.
class LogEmitter : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool writeToFileEnabled READ writeToFileEnabled WRITE setWriteToFile NOTIFY
                       writeToFileEnabledChanged)

public:
    explicit LogEmitter(QObject *parent = nullptr);
    /// Only names the file; opens nothing.
    explicit LogEmitter(const QString &logFileName, QObject *parent = nullptr);

    /// Installs the handler for the process, sets the line pattern and opens the log file.
    static void init(const QString &path);
    /// Puts back the handler that init() replaced, for the end of the program: what is logged
    /// while the process's static objects go no longer depends on the emitter.
    static void restorePreviousHandler();
    static LogEmitter *get();
    static void logExtended(QtMsgType type, const QMessageLogContext &context,
                            const QString &message);

    /// The per-user folder of the log files, ending in "/", created with its missing parents
    /// (a failure shows later as the emitter's "Cannot open").
    static QString logDirectory();
    /// The file of a run started at startTime: one per second, so two starts within the same
    /// second share (and append to) one file.
    static QString logFilePath(const QString &directory, const QDateTime &startTime);

    void addNewMessage(const QString &line);
    void setLogFile(const QString &path);
    void setWriteToFile(bool value);
    [[nodiscard]] bool writeToFileEnabled() const;
    [[nodiscard]] QString logFile() const;

Q_SIGNALS:
    void newMessageReceived(const QString &message);
    void writeToFileEnabledChanged();
    void logFileChanged();

private:
    std::atomic_bool m_writeToFile { true };
    // Guards m_file and m_logFileName: writes come from every logging thread.
    mutable QMutex m_fileMutex;
    QFile m_file;
    QString m_logFileName;
};

/// LogEmitter::get() as the QML singleton "LogEmitter". A foreign type, so that the engine takes
/// the application's object (QmlSingleton) instead of making one of its own.
struct LogEmitterSingleton
{
    Q_GADGET
    QML_FOREIGN(LogEmitter)
    QML_NAMED_ELEMENT(LogEmitter)
    QML_SINGLETON

public:
    static LogEmitter *create(QQmlEngine *, QJSEngine *engine);
};
