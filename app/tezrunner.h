#pragma once

#include <QLoggingCategory>
#include <QObject>
#include <QPointer>

class TezInstance;
class VideoBackend;

Q_DECLARE_LOGGING_CATEGORY(lcTezRunner)

/// Builds and runs the library in the backend thread: the video backend and the library
/// instance become its children, so deleting the runner deletes the whole library tree.
/// Lives in the backend thread; created without parent and deleted by itself after the library
/// has stopped.
class TezRunner : public QObject
{
    Q_OBJECT

public:
    /// The bounds on known fixtures and on new fixtures per second that the pool is given.
    struct FixtureLimits
    {
        int count;
        int creationsPerSecond;
    };

    explicit TezRunner(FixtureLimits limits) : m_limits(limits) { }

Q_SIGNALS:
    /// The library has stopped its network thread; the runner is about to go.
    void aboutToStop();

public Q_SLOTS:
    void run();
    void requestStop();

private:
    FixtureLimits m_limits;
    QPointer<TezInstance> m_instance;
    QPointer<VideoBackend> m_backend;
};
