#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QLoggingCategory>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QPointF>
#include <QSize>
#include <QString>

#include <atomic>
#include <chrono>

#include <libtez/messaging/messagedefinitions.h>
#include <libtez/messaging/publisher.h>
#include <libtez/network/tezpacket.h>
#include <libtez/output/fixturetimers.h>
#include <libtez/output/outputframe.h>
#include <libtez/output/pixelwindow.h>
#include <libtez/output/roundtripmeter.h>
#include <libtez/tez_export.h>
#include <libtez/video/videoframe.h>

class FrameSender;

/// A fixture's id on the segment: the first 8 payload bytes of its presence and status packets,
/// little-endian. 0 is never a fixture.
using TezFixtureId = quint64;

TEZ_EXPORT Q_DECLARE_LOGGING_CATEGORY(lcFixture)

/// The controller's picture of one LED fixture: what it announced (presence), what it last
/// reported (status), the placement the application commanded, and its window of the video.
/// Polls the fixture when its answers stop, and signals timeout() after 10 s without status.
/// Its timers are entries in a FixtureTimers queue: the pool's, shared by all its fixtures, or
/// one of its own when it is made without one. Measures what the controller can see of it (the
/// status round trip, unanswered requests, pixel datagrams written and refused) and publishes
/// that as Event::FixtureStatistics when asked. Placement commands reach it through the pool,
/// which routes them by id.
///
/// The pool makes a fixture quiet: it publishes nothing on the bus until the pool has announced
/// it (setAnnounced()). One made without the pool is announced from the start.
///
/// Lives in the fixture pool's thread (timers, packet parsing, commands, state publication).
/// processVideoFrame() runs in thread-pool workers and transmitData() also in the video input
/// threads: the state lock guards every state field, the pixel lock the pixel buffer; the two
/// are never held together, and neither while signalling, publishing or sending.
///
/// Lifetime: the pool holds one reference and every pixel job holds another (acquire() and
/// release()); the last release schedules the deletion in the fixture's thread, so a removed
/// fixture outlives the jobs still using it.
class TEZ_EXPORT Fixture : public QObject, public Publisher<MessageCatalog::Event>
{
    Q_OBJECT

public:
    static constexpr int kPresenceTimeoutMs = 30000;
    static constexpr int kStatusRequestIntervalMs = 500;
    static constexpr int kPacketTimeoutMs = 10000;
    static constexpr int kStateIntervalMs = 1000;
    static constexpr qsizetype kDataHeaderSize = 38;
    /// Unanswered status requests after which frames stop sending more: a silent fixture is
    /// then asked only by its 500 ms poll, so it cannot cost the answering ones their frames.
    static constexpr int kFrameRequestsBeforePolling = 8;
    /// The longest time the statistics go unpublished when nothing in them changes.
    static constexpr qint64 kStatisticsRefreshMs = 5000;

    /// Sends through sender (which must outlive it) as localPeerId, this controller's id. With
    /// timers null, the fixture keeps its timers in a queue of its own.
    Fixture(QObject *parent, TezFixtureId id, FrameSender *sender, TezPeerId localPeerId,
            FixtureTimers *timers = nullptr);
    ~Fixture() override;

    [[nodiscard]] TezFixtureId id() const { return m_id; }
    [[nodiscard]] quint8 streamIndex() const;
    [[nodiscard]] bool statusReceived() const;
    /// Whether a status packet ever came, reset by nothing. Fixture's thread.
    [[nodiscard]] bool hasAnswered() const { return m_answered; }
    /// Whether the fixture publishes its state and statistics. Fixture's thread.
    [[nodiscard]] bool isAnnounced() const { return m_announced; }
    /// Whether presence packets of this id come from two addresses in turn: two fixtures
    /// that share one id.
    [[nodiscard]] bool addressConflict() const;
    /// Time until the timer next expires. Fixture's thread.
    [[nodiscard]] std::chrono::milliseconds remainingTime(FixtureTimers::Timer timer) const;

    void parsePresence(const TezPacket &packet);
    void parseStatus(const TezPacket &packet);
    void resetStatusData();

    /// The command Fixture (action 0, this fixture's id; anything else is ignored): stores the
    /// placement and the highlight and sends a status request that carries the placement. The
    /// pixels wait for the answer only where the window moves with it: a new position of a
    /// fixture that takes the application's placement and places itself relative to the frame.
    /// Fixture's thread; the pool calls it for the fixture the command names.
    void applyPlacement(const Message<MessageCatalog::Command::Fixture> &message);
    /// The fixture as the show state lists it: its name, useAppSettings, stream and the
    /// placement the application commanded. Any thread.
    [[nodiscard]] ShowPlacement showPlacement() const;
    /// Whether the placement for the fixture is decided. A fixture that takes the application's
    /// placement is sent no status request until it is: one that carries a placement nobody
    /// decided would move it. Set by applyPlacement(); true from the start unless cleared.
    void setPlacementDecided(bool decided);
    [[nodiscard]] bool isPlacementDecided() const;

    /// Publishes Event::FixtureStatistics when something in it changed since the last one, or
    /// kStatisticsRefreshMs after it; the rates are those since the previous call. The pool calls
    /// it about once a second. Fixture's thread; nothing while the fixture is not announced.
    void publishStatistics();
    /// Pixel datagrams that the system took and that it refused since the fixture was made, as
    /// the frame path writes them through its workers' own sockets while the transport runs
    /// (what goes through the network thread is not counted). Any thread.
    [[nodiscard]] qint64 datagramsWritten() const
    {
        return m_datagramsWritten.load(std::memory_order_relaxed);
    }
    [[nodiscard]] qint64 datagramsFailed() const
    {
        return m_datagramsFailed.load(std::memory_order_relaxed);
    }

    /// Makes this fixture's pixels of frame under the output controls of output: cuts,
    /// rotates and converts its window of frame into the pixel buffer where the result uses
    /// the picture, paints a pattern, white or zeros where it does not, and scales. number is
    /// the fixture's place in id order among the fixtures of its stream, from 1, for the id
    /// pattern. Returns false when there is nothing to send this frame (no picture, and
    /// nothing of the output controls for this fixture); the buffer is then left as it was.
    /// A frame without a picture leaves the source frame size of the data header as it was.
    bool processVideoFrame(VideoFrame frame, const OutputFrame &output = OutputFrame(),
                           int number = 0);
    /// Sends one data packet: pixel data, or a status request when asked for or while the
    /// fixture has not answered since the last reset. Pixel data of an empty window, or of one
    /// larger than one datagram can carry (PixelWindow::kMaxPixels), is not sent at all; once
    /// kFrameRequestsBeforePolling requests went unanswered, only requests asked for are sent.
    /// With fromThisThread (a worker of the frame path, while the transport runs), pixel data is
    /// written at once through the calling thread's own socket; status requests, and everything
    /// else, go through the network thread.
    void transmitData(bool statusRequest, bool fromThisThread = false);

    /// The last converted window: width x height x 3 bytes, RGB, rows top first.
    [[nodiscard]] QByteArray pixels() const;

    static QString decodeSoftwareVersion(quint32 code);

    /// Takes a reference for work that uses the fixture outside the pool's lock. Only while the
    /// fixture is known to the pool, that is under the pool's lock.
    void acquire();
    /// Gives a reference back; the last one schedules the deletion. Any thread.
    void release();

Q_SIGNALS:
    void addressChanged(QHostAddress newAddress, QHostAddress oldAddress);
    void timeout();

public Q_SLOTS:
    void serializeState();

private Q_SLOTS:
    void packetTimeout();
    void sendStatusRequest();
    void setPresenceTimeout();
    void resetPresenceTimeout();

private:
    // The pool announces its fixtures.
    friend class FixturePool;
    friend class FixtureTimers;
    void expire(FixtureTimers::Timer timer);
    void noteAddressChange(const QHostAddress &address, const QHostAddress &oldAddress);
    void setAnnounced(bool announced) { m_announced = announced; }
    static qint64 monotonicUs();

    // Every field below that changes after construction is guarded by m_stateLock, except the
    // pixel buffer and the frame flag, which m_pixelLock guards.
    const TezFixtureId m_id;
    FrameSender *const m_sender;
    const TezPeerId m_localPeerId;
    QHostAddress m_address;
    QHostAddress m_ipv6Address;
    quint8 m_presenceByte = 0;
    PixelWindow m_window; // the pixel buffer
    quint8 m_frameFlag = 0;
    // The presence, status request, packet and state timers; the queue outlives the fixture,
    // or is its child, or is gone with the pool that is deleting its children.
    QPointer<FixtureTimers> m_timers;
    FixtureTimers::Handle m_timerHandle = 0;
    bool m_statusReceived = false;
    bool m_isAbsolutePositioned = false;
    QSize m_windowSize { -1, -1 };
    QPointF m_relativePosition;
    FixtureSettings m_fixtureSettings;
    FixtureSettings m_appSettings;
    FixtureSettings m_reportedSettings;
    quint16 m_sequence = 0;
    quint8 m_streamIndex = 0;
    // Published as the event's latency and packet figures, which the protocol gives the
    // controller no way to know: always 0. What it can measure is in the statistics event.
    qint64 m_packetCount = 0;
    qint64 m_lostPacketCount = 0;
    double m_latencyAvgMs = 0.0;
    double m_latencyVarMs = 0.0;
    QString m_name;
    QString m_secondText;
    QString m_mac;
    qint64 m_presenceValue = 0;
    QByteArray m_presenceBytes;
    QString m_osVersion;
    QString m_softwareVersion;
    mutable QMutex m_stateLock;
    mutable QMutex m_pixelLock;
    bool m_presenceTimedOut = false;
    bool m_useAppSettings = false;
    QSize m_sourceFrameSize { -1, -1 };
    bool m_highlight = false;
    bool m_placementDecided = true;
    int m_unansweredRequests = 0; // status requests sent since the last status packet
    QHostAddress m_previousAddress; // the address before the current one
    QElapsedTimer m_addressSince; // when the current address was first announced
    bool m_addressConflict = false;
    RoundTripMeter m_roundTrips;

    // Counted by whichever thread writes the fixture's pixel data.
    std::atomic<qint64> m_datagramsWritten { 0 };
    std::atomic<qint64> m_datagramsFailed { 0 };

    // The fixture's thread only.
    bool m_answered = false;
    bool m_announced = true;
    struct StatisticsSample
    {
        qint64 atUs = -1; // -1: none published yet
        qint64 written = 0;
        qint64 failed = 0;
        qint64 publishedAtUs = 0;
        MessagePayload<MessageCatalog::Event::FixtureStatistics> published;
    };
    StatisticsSample m_lastStatistics;

    std::atomic<int> m_references { 1 };
};
