#pragma once

#include <QByteArray>
#include <QObject>

class QSocketNotifier;

/// Reads text lines from a file descriptor (the simulator's standard input) without blocking
/// the event loop and emits each one. Stops at end of file. Lives in the main thread.
class LineReader : public QObject
{
    Q_OBJECT

public:
    /// Does nothing when fd is not open.
    explicit LineReader(int fd, QObject *parent = nullptr);

signals:
    void lineReceived(const QString &line);

private:
    void readAvailable();

    const int m_fd;
    QSocketNotifier *m_notifier = nullptr; // child
    QByteArray m_pending;
};
