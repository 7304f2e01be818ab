#pragma once

// Fixtures of the video tests: a private configuration of the stand-in runtime per test, a
// recorder of log lines from every thread, and a recorder of the bus events of the video
// classes.

#include <QByteArray>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QMutex>
#include <QMutexLocker>
#include <QObject>
#include <QSaveFile>
#include <QSharedPointer>
#include <QString>
#include <QTemporaryDir>
#include <QTest>

#include <libtez/messaging/messagedefinitions.h>
#include <libtez/messaging/subscriber.h>

namespace VideoTest {

/// One source of the stand-in's configuration file.
struct Source
{
    QString name;
    QString url;
    QString pattern = QStringLiteral("a");
    int width = 64;
    int height = 48;
    double fps = 60;
    QString state = QStringLiteral("live");
};

/// Points the stand-in at a configuration folder of its own for the lifetime of the object.
class StandinConfig
{
public:
    StandinConfig()
    {
        m_previous = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", m_dir.path().toLocal8Bit());
        QDir(m_dir.path()).mkpath(QStringLiteral("vendrel-ndi-standin"));
    }
    ~StandinConfig()
    {
        if (m_previous.isEmpty())
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", m_previous);
    }
    StandinConfig(const StandinConfig &) = delete;
    StandinConfig &operator=(const StandinConfig &) = delete;

    [[nodiscard]] QString path() const
    {
        return m_dir.path() + QStringLiteral("/vendrel-ndi-standin/sources.json");
    }

    void write(const QList<Source> &sources)
    {
        QJsonArray list;
        for (const Source &source : sources) {
            list.append(QJsonObject { { QStringLiteral("name"), source.name },
                                      { QStringLiteral("url"), source.url },
                                      { QStringLiteral("pattern"), source.pattern },
                                      { QStringLiteral("width"), source.width },
                                      { QStringLiteral("height"), source.height },
                                      { QStringLiteral("fps"), source.fps },
                                      { QStringLiteral("state"), source.state } });
        }
        writeRaw(QJsonDocument(QJsonObject { { QStringLiteral("sources"), list } }).toJson());
    }

    // Replaced in one step, with a modification time of its own so that even two writes in
    // the same clock tick are told apart.
    void writeRaw(const QByteArray &contents)
    {
        QSaveFile file(path());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(contents);
        QVERIFY(file.commit());
        QFile written(path());
        QVERIFY(written.open(QIODevice::ReadWrite));
        QVERIFY(written.setFileTime(QDateTime::currentDateTime().addSecs(++m_writes),
                                    QFileDevice::FileModificationTime));
    }

private:
    QTemporaryDir m_dir;
    QByteArray m_previous;
    int m_writes = 0;
};

/// Records every log line of the process, from any thread, and passes it on.
class LogRecorder
{
public:
    LogRecorder()
    {
        s_instance = this;
        m_previous = qInstallMessageHandler(&LogRecorder::handle);
    }
    ~LogRecorder()
    {
        qInstallMessageHandler(m_previous);
        s_instance = nullptr;
    }
    LogRecorder(const LogRecorder &) = delete;
    LogRecorder &operator=(const LogRecorder &) = delete;

    void clear()
    {
        const QMutexLocker locker(&m_mutex);
        m_lines.clear();
    }

    /// Lines of the category (any if empty) and type that contain text.
    [[nodiscard]] int count(const QString &text, const char *category = nullptr,
                            QtMsgType type = QtDebugMsg, bool anyType = true) const
    {
        const QMutexLocker locker(&m_mutex);
        int n = 0;
        for (const Line &line : m_lines) {
            if (category && line.category != category)
                continue;
            if (!anyType && line.type != type)
                continue;
            if (line.text.contains(text))
                ++n;
        }
        return n;
    }

private:
    struct Line
    {
        QByteArray category;
        QtMsgType type;
        QString text;
    };

    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &text)
    {
        LogRecorder *self = s_instance;
        if (!self)
            return;
        {
            const QMutexLocker locker(&self->m_mutex);
            self->m_lines.append({ QByteArray(context.category ? context.category : ""), type,
                                   text });
        }
        if (self->m_previous && self->m_previous != &LogRecorder::handle)
            self->m_previous(type, context, text);
    }

    static inline LogRecorder *s_instance = nullptr;
    QtMessageHandler m_previous = nullptr;
    mutable QMutex m_mutex;
    QList<Line> m_lines;
};

/// Records the video events of the bus.
class EventRecorder : public QObject, public Subscriber<MessageCatalog::Event>
{
public:
    using VideoState = MessagePayload<MessageCatalog::Event::VideoState>;

    EventRecorder()
    {
        m_clock.start();
        subscribe<MessageCatalog::Event::VideoBackend>(this, &EventRecorder::onBackend);
        subscribe<MessageCatalog::Event::VideoInput>(this, &EventRecorder::onInput);
        subscribe<MessageCatalog::Event::VideoState>(this, &EventRecorder::onState);
        subscribeShared<MessageCatalog::Event::VideoFrame>(this, &EventRecorder::onFrame);
    }

    /// The last input state, or a default one before the first.
    [[nodiscard]] VideoState state() const
    {
        return states.isEmpty() ? VideoState() : states.constLast().payload;
    }

    QList<Message<MessageCatalog::Event::VideoBackend>> backendEvents;
    QList<Message<MessageCatalog::Event::VideoInput>> inputEvents;
    QList<Message<MessageCatalog::Event::VideoState>> states;
    QList<qint64> stateTimesMs; ///< when each state arrived, on one clock
    QSharedPointer<Message<MessageCatalog::Event::VideoFrame>> lastFrame;
    int frames = 0;

private:
    void onState(const Message<MessageCatalog::Event::VideoState> &message)
    {
        states.append(message);
        stateTimesMs.append(m_clock.elapsed());
    }
    void onBackend(const Message<MessageCatalog::Event::VideoBackend> &message)
    {
        backendEvents.append(message);
    }
    void onInput(const Message<MessageCatalog::Event::VideoInput> &message)
    {
        inputEvents.append(message);
    }
    void onFrame(QSharedPointer<Message<MessageCatalog::Event::VideoFrame>> message)
    {
        lastFrame = message;
        ++frames;
    }

    QElapsedTimer m_clock;
};

} // namespace VideoTest
