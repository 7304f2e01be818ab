#pragma once

#include <QLoggingCategory>
#include <QObject>

#include <libtez/tez_export.h>

class FrameConsumer;
class OutputControl;
class QTimer;
class VideoBackend;

TEZ_EXPORT Q_DECLARE_LOGGING_CATEGORY(lcStreamControl)

/// Creates the streams and switches them on and off together. Streams run only while this
/// controller is master; on start() every fixture is first asked for its status, and the
/// streams start after a short warm-up (6 ms, pushed back 2 ms by every pure status answer,
/// 20 ms at the most) so the first frames go out with current fixture data.
///
/// Lives in the backend thread; the streams it creates live in their inputs' threads.
class TEZ_EXPORT StreamController : public QObject
{
    Q_OBJECT

public:
    enum State {
        Stopped = 0,
        WarmingUp = 1,
        Running = 2,
    };
    Q_ENUM(State)

    static constexpr int kWarmupMs = 6;
    static constexpr int kWarmupExtensionMs = 2;
    static constexpr int kWarmupLimitMs = 20;

    explicit StreamController(QObject *parent = nullptr);
    ~StreamController() override;

    [[nodiscard]] State state() const { return m_state; }

    /// Creates video input index of backend, owned by this controller, and its stream feeding
    /// consumer (which must outlive it) with the output controls of output (null: none; else it
    /// must outlive the stream), then starts the input's thread.
    void createStream(int index, VideoBackend *backend, FrameConsumer *consumer,
                      OutputControl *output = nullptr);

Q_SIGNALS:
    void resetFixtureStatusData();
    void initializeFixtureStatusData();
    void startingStreams();
    void stoppingStreams();

public Q_SLOTS:
    void start();
    void stop();
    void resetWarmupTimer();
    void enableNormalOperation();

private:
    // Children, named "warmupTimer" and "warmupLimitTimer", so that the warm-up's rules can be
    // read off them.
    QTimer *m_warmupTimer;
    QTimer *m_warmupLimitTimer;
    State m_state = Stopped;
};
