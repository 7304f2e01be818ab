#pragma once

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QString>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "simfixture.h"

namespace E2e {

/// Fixtures played inside the test process, for tests that look at every byte each fixture
/// gets: a socket per fixture on its own address and port 7001, read by a thread of its own that
/// answers status requests at once (to the requester, port 7002), multicasts every fixture's
/// presence twice a second on the interface and keeps every pixel datagram with the time it
/// came. Make it inside the fixtures' network namespace (TestNetwork::Scope); the addresses must
/// be on the interface already.
class FixtureEmulator
{
public:
    using Clock = std::chrono::steady_clock;

    struct Frame
    {
        Clock::time_point at;
        QByteArray pixels; ///< the pixel bytes, after the headers
    };

    FixtureEmulator(const QList<SimFixture> &fixtures, const QString &interfaceName);
    ~FixtureEmulator();
    FixtureEmulator(const FixtureEmulator &) = delete;
    FixtureEmulator &operator=(const FixtureEmulator &) = delete;

    [[nodiscard]] bool isValid() const { return m_error.isEmpty(); }
    [[nodiscard]] QString errorString() const { return m_error; }

    [[nodiscard]] const SimFixture &fixture(int index) const { return m_fixtures.at(index); }
    /// How many pixel datagrams the fixture has had.
    [[nodiscard]] qsizetype frameCount(int index) const;
    /// The fixture's pixel datagrams from the from-th on, in arrival order.
    [[nodiscard]] QList<Frame> frames(int index, qsizetype from = 0) const;

private:
    void run();
    void receive(int index);
    void sendPresence();

    QList<SimFixture> m_fixtures;
    std::vector<int> m_sockets;
    unsigned m_interfaceIndex = 0;
    QString m_error;
    std::atomic<bool> m_stop { false };
    mutable QMutex m_mutex;
    QList<QList<Frame>> m_frames; // per fixture, under m_mutex
    std::vector<quint16> m_sequences; // per fixture, the receiving thread's own
    std::thread m_thread;
};

} // namespace E2e
