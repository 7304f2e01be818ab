#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QNetworkInterface>
#include <QObject>

#include <array>
#include <chrono>
#include <optional>

#include "fixturestats.h"
#include "pixelchecker.h"
#include "simfixture.h"
#include "simpackets.h"

class QUdpSocket;

/// Plays one fixture: a UDP socket bound to the fixture's own address and data port receives
/// data packets and status requests, answers requests with status packets (to the requester's
/// address and the status port) and multicasts presence when asked. Lives in the main thread.
class FixtureEndpoint : public QObject
{
    Q_OBJECT

public:
    struct Settings
    {
        quint16 dataPort = 7001;
        quint16 statusPort = 7002;
        int statusDelayMs = 0; ///< each status answer leaves this much later
        QNetworkInterface multicastInterface; ///< invalid: no presence is ever sent
        char presenceVersion = '2';
        PixelChecker::Mode check = PixelChecker::Mode::Off;
        bool keepPixels = false; ///< keep the last pixels for snapshots
    };

    FixtureEndpoint(
        int index, const SimFixture &fixture, const Settings &settings, QObject *parent);

    /// Binds the socket; fails with the reason when the address is not on this host or the
    /// port is taken.
    [[nodiscard]] bool open(QString *error);

    void sendPresence();

    int index() const { return m_index; }
    const SimFixture &fixture() const { return m_fixture; }
    const FixtureStats &stats() const { return m_stats; }
    bool statusMuted() const { return m_statusMuted; }
    bool presenceMuted() const { return m_presenceMuted; }
    void setStatusMuted(bool muted) { m_statusMuted = muted; }
    void setPresenceMuted(bool muted) { m_presenceMuted = muted; }

    /// Writes the last pixels received as a PNG; fails when none came or the file cannot be
    /// written.
    [[nodiscard]] bool writeSnapshot(const QString &path, QString *error) const;

signals:
    /// Pixel data came from another sender than before (previous is 0 for the first). gapMs is
    /// the time since the previous sender's last pixel data, -1 for the first.
    void senderChanged(int index, quint64 previous, quint64 current, qint64 gapMs);
    /// A status request asked for another placement than the one before (the first one always
    /// does): position and rotation code as the request carries them.
    void placementRequested(int index, quint16 x, quint16 y, quint16 rotationCode);

private slots:
    void readPendingDatagrams();

private:
    void handle(const SimPackets::DataPacket &packet, const QHostAddress &sender);
    void answerStatusRequest(const SimPackets::DataPacket &packet, const QHostAddress &sender);
    void sendStatus(const QHostAddress &sender);

    const int m_index;
    SimFixture m_fixture;
    const Settings m_settings;
    const PixelChecker m_checker;
    QUdpSocket *m_socket; // child
    QByteArray m_receiveBuffer;
    QByteArray m_lastPixels;
    QSize m_lastPixelsSize;
    FixtureStats m_stats;
    std::chrono::steady_clock::time_point m_lastFrameAt;
    quint16 m_sequence = 0;
    std::optional<std::array<quint16, 3>> m_lastRequestedPlacement;
    bool m_statusMuted = false;
    bool m_presenceMuted = false;
};
