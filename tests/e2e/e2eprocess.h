#pragma once

// Helpers of the end-to-end tests: the programs under test as child processes whose JSON
// output lines are collected, and the stand-in video runtime's sources file.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>

#include "support/testnetwork.h"

namespace E2e {

using namespace Qt::StringLiterals;

/// A child process (started by the test network inside a host) whose standard output is one
/// JSON object per line; standard error is kept for failure messages. Killed on destruction.
class JsonProcess
{
public:
    explicit JsonProcess(std::unique_ptr<QProcess> process) : m_process(std::move(process))
    {
        if (!m_process)
            return;
        QObject::connect(m_process.get(), &QProcess::readyReadStandardOutput, m_process.get(),
                         [this] { readOutput(); });
        QObject::connect(m_process.get(), &QProcess::readyReadStandardError, m_process.get(),
                         [this] { m_errors += m_process->readAllStandardError(); });
    }
    ~JsonProcess()
    {
        if (m_process && m_process->state() != QProcess::NotRunning) {
            m_process->kill();
            m_process->waitForFinished();
        }
    }
    JsonProcess(const JsonProcess &) = delete;
    JsonProcess &operator=(const JsonProcess &) = delete;

    [[nodiscard]] bool isValid() const { return m_process != nullptr; }
    QProcess &process() { return *m_process; }

    /// Every record of the type so far, in order.
    [[nodiscard]] QList<QJsonObject> records(const QString &type) const
    {
        QList<QJsonObject> result;
        for (const QJsonObject &record : m_records) {
            if (record.value(u"type") == type)
                result.append(record);
        }
        return result;
    }
    [[nodiscard]] qsizetype recordCount() const { return m_records.size(); }
    [[nodiscard]] const QList<QJsonObject> &allRecords() const { return m_records; }

    /// One line on the child's standard input.
    void command(const QByteArray &line) { m_process->write(line + '\n'); }

    /// Whatever is left on the pipes, after the child has ended.
    void drain()
    {
        readOutput();
        m_errors += m_process->readAllStandardError();
    }

    /// Everything on standard error so far.
    [[nodiscard]] const QByteArray &errors() const { return m_errors; }
    /// The last part of standard error, for failure messages.
    [[nodiscard]] QByteArray errorTail() const { return m_errors.right(4000); }

private:
    void readOutput()
    {
        m_pending += m_process->readAllStandardOutput();
        qsizetype newline;
        while ((newline = m_pending.indexOf('\n')) >= 0) {
            const QJsonDocument document = QJsonDocument::fromJson(m_pending.first(newline));
            if (document.isObject())
                m_records.append(document.object());
            m_pending.remove(0, newline + 1);
        }
    }

    std::unique_ptr<QProcess> m_process;
    QByteArray m_pending;
    QByteArray m_errors;
    QList<QJsonObject> m_records;
};

/// The stand-in runtime's configuration in a folder of its own: the children find it through
/// XDG_CONFIG_HOME, which the constructor sets in this process for the children it starts.
class SourcesFile
{
public:
    struct Source
    {
        QString name;
        QString url;
        QString pattern;
        int width = 1920;
        int height = 1080;
        int fps = 60;
        QString state = QStringLiteral("live");
    };

    SourcesFile()
    {
        qputenv("XDG_CONFIG_HOME", m_folder.path().toLocal8Bit());
        QDir(m_folder.path()).mkpath(QStringLiteral("vendrel-ndi-standin"));
    }

    [[nodiscard]] bool isValid() const { return m_folder.isValid(); }

    /// Writes the whole list; the runtime picks it up by its modification time. Written to a
    /// new file and renamed, so a reader never sees half of it.
    [[nodiscard]] bool write(const QList<Source> &sources)
    {
        QJsonArray list;
        for (const Source &source : sources) {
            list.append(QJsonObject { { u"name"_s, source.name },
                                      { u"url"_s, source.url },
                                      { u"pattern"_s, source.pattern },
                                      { u"width"_s, source.width },
                                      { u"height"_s, source.height },
                                      { u"fps"_s, source.fps },
                                      { u"state"_s, source.state } });
        }
        const QString path = m_folder.filePath(QStringLiteral("vendrel-ndi-standin/sources.json"));
        QFile file(path + QStringLiteral(".new"));
        if (!file.open(QIODevice::WriteOnly))
            return false;
        file.write(QJsonDocument(QJsonObject { { u"sources"_s, list } }).toJson());
        file.close();
        QFile::remove(path);
        return file.rename(path);
    }

private:
    QTemporaryDir m_folder;
};

/// The test sources: pattern a and pattern b, at the stand-in's default names and addresses.
inline SourcesFile::Source staticA(int width = 1920, int height = 1080)
{
    return { QStringLiteral("VENDREL-TEST.local (Static A)"), QStringLiteral("127.0.0.1:5961"),
             QStringLiteral("a"), width, height };
}

inline SourcesFile::Source staticB(int width = 1920, int height = 1080)
{
    return { QStringLiteral("VENDREL-TEST.local (Static B)"), QStringLiteral("127.0.0.1:5962"),
             QStringLiteral("b"), width, height };
}

/// tezhost inside the host, on its eth0, with more options.
inline std::unique_ptr<JsonProcess> startHost(TestSupport::TestNetwork &network,
                                              const QString &host, const QStringList &options)
{
    return std::make_unique<JsonProcess>(network.start(
        host, QStringLiteral(TEZHOST_PATH), QStringList { u"--interface"_s, u"eth0"_s } + options));
}

/// The simulator inside the host, its fixtures' addresses added to its eth0, with more options.
inline std::unique_ptr<JsonProcess> startSimulator(TestSupport::TestNetwork &network,
                                                   const QString &host, const QStringList &options)
{
    return std::make_unique<JsonProcess>(
        network.start(host, QStringLiteral(TEZFIXTURESIM_PATH),
                      QStringList { u"--interface"_s, u"eth0"_s, u"--add-addresses"_s,
                                    u"--json"_s }
                          + options));
}

/// Stops tezhost with SIGTERM, which goes through the application's shutdown chain. Empty when
/// it ended soon with exit code 0, its last line and no sanitizer report; else what went wrong.
[[nodiscard]] inline QString stopHost(JsonProcess &host)
{
    host.process().terminate();
    if (!host.process().waitForFinished(20000))
        return u"tezhost did not stop"_s;
    host.drain();
    const QString errors = QString::fromUtf8(host.errorTail());
    if (errors.contains(u"Sanitizer"))
        return errors;
    if (host.process().exitStatus() != QProcess::NormalExit || host.process().exitCode() != 0)
        return u"tezhost ended with %1: %2"_s.arg(host.process().exitCode()).arg(errors);
    if (host.records(u"stopped"_s).size() != 1)
        return u"tezhost ended without its last line"_s;
    return {};
}

/// Ends the simulator with its quit command. Empty when it ended soon with no sanitizer
/// report; else what went wrong.
[[nodiscard]] inline QString stopSimulator(JsonProcess &simulator)
{
    simulator.command("quit");
    if (!simulator.process().waitForFinished(10000))
        return u"the simulator did not stop"_s;
    simulator.drain();
    const QString errors = QString::fromUtf8(simulator.errorTail());
    return errors.contains(u"Sanitizer") ? errors : QString();
}

/// A per-fixture field of a simulator "second" record.
inline qint64 perFixture(const QJsonObject &second, int index, const QString &field)
{
    return second.value(u"per_fixture").toArray().at(index).toObject().value(field).toInteger();
}

} // namespace E2e
