#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QMutex>
#include <QString>

#include <atomic>
#include <thread>

namespace TestSupport {

/// A UDP receiver for tests and benchmarks that does not depend on an event loop: a plain
/// socket bound to 0.0.0.0:port, read by a thread of its own into a list (or only counted).
/// Make it inside the namespace it should listen in (TestNetwork::Scope); it keeps listening
/// there after the scope ends. Its receive buffer is forced large, so bursts are not dropped
/// at the receiver.
class UdpSink
{
public:
    struct Datagram
    {
        QByteArray data;
        QHostAddress sender;
        quint16 senderPort = 0;
        QHostAddress destination; ///< the address the datagram was sent to
    };

    /// joinInterface: also joins group on that interface (by name).
    explicit UdpSink(quint16 port, const QString &joinInterface = {},
                     const QHostAddress &group = {}, bool keepData = true);
    ~UdpSink();
    UdpSink(const UdpSink &) = delete;
    UdpSink &operator=(const UdpSink &) = delete;

    [[nodiscard]] bool isValid() const { return m_fd >= 0; }
    [[nodiscard]] QString errorString() const { return m_error; }

    [[nodiscard]] qsizetype count() const { return m_count.load(); }
    [[nodiscard]] qint64 bytes() const { return m_bytes.load(); }
    [[nodiscard]] QList<Datagram> datagrams() const;

private:
    void receiveLoop();

    int m_fd = -1;
    bool m_keepData = true;
    QString m_error;
    std::atomic<bool> m_stop{ false };
    std::atomic<qsizetype> m_count{ 0 };
    std::atomic<qint64> m_bytes{ 0 };
    mutable QMutex m_mutex;
    QList<Datagram> m_datagrams;
    std::thread m_thread;
};

} // namespace TestSupport
