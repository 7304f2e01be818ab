#pragma once

#include <QObject>

class QSocketNotifier;

/// Turns SIGINT and SIGTERM into the signal signalReceived in the thread that created it,
/// through a self-pipe: the handler only writes the signal number. One per process; lives in
/// the main thread.
class SignalWatcher : public QObject
{
    Q_OBJECT

public:
    explicit SignalWatcher(QObject *parent = nullptr);
    ~SignalWatcher() override;

    /// Installs the handlers; fails (and says why) when the pipe cannot be made.
    [[nodiscard]] bool install(QString *error);

signals:
    void signalReceived(int signalNumber);

private:
    void readSignal();

    QSocketNotifier *m_notifier = nullptr; // child
};
