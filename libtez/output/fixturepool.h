#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QLoggingCategory>
#include <QObject>
#include <QReadWriteLock>

#include <atomic>
#include <cstddef>
#include <deque>
#include <map>

#include <libtez/messaging/publisher.h>
#include <libtez/messaging/subscriber.h>
#include <libtez/network/tezpacket.h>
#include <libtez/output/fixture.h>
#include <libtez/output/frameconsumer.h>
#include <libtez/output/recentids.h>
#include <libtez/tez_export.h>
#include <libtez/video/videoframe.h>

class FixtureTimers;
class FrameSender;
class QTimer;

TEZ_EXPORT Q_DECLARE_LOGGING_CATEGORY(lcFixturePool)

/// Every fixture the controller knows, by id: creates a Fixture on the first presence packet of
/// an unknown id, routes presence and status packets and placement commands (Command::Fixture)
/// to the fixture they name, removes a fixture that stopped answering, and fans each video
/// frame out to the fixtures of its stream. Keeps the last placement commanded for each id,
/// also for ids it has not seen yet, so that a fixture that appears is given its placement
/// before anything is sent to it. Has each announced fixture publish its statistics about once
/// a second, a slice of the fixtures at a time.
///
/// Announcement: a new fixture is known (polled, fed frames) at once, but reaches the bus and
/// the signals (Event::Fixture added, its state, the count) only once it has answered a status
/// request or has been heard a second time, so that ids heard once, as a presence flood makes
/// them, cost the application nothing. Fixtures that never answered are announced at most
/// kMaxSilentAnnouncementsPerSecond a second; a removal is published only for an announced
/// fixture. fixtureCount() and the events count the announced fixtures.
///
/// Lives in the backend thread with its fixtures. consumeFrame() is called directly from the
/// streams' video input threads; the read-write lock guards the map (write lock only to insert
/// or remove), and every fixture handed to a frame is acquired first, so removal never frees a
/// fixture still in use.
///
/// Growth is bounded: a number of known fixtures, and a number of new fixtures per second. When
/// either is reached, a fixture that has never answered and has had kEvictableAfterMs to do so
/// gives way to a new id (the oldest such one first; a fixture that answered never does), and
/// an id heard again while ids are turned away gets a second budget of its own the same size,
/// with a status request at once: a flood of fresh ids cannot keep a real fixture out, which
/// repeats its presence. What is still turned away is ignored, with one warning per ten seconds
/// that counts it and the fixtures that gave way. The fixtures' timers share one queue.
class TEZ_EXPORT FixturePool : public QObject,
                               public FrameConsumer,
                               public Subscriber<MessageCatalog::Command>,
                               public Publisher<MessageCatalog::Event>
{
    Q_OBJECT

public:
    /// Ids whose commanded placement is kept; commands for further new ids are dropped.
    static constexpr std::size_t kMaxHeldPlacements = 4096;
    /// Far above any real segment; a presence flood of fresh ids stops here.
    static constexpr int kDefaultMaximumFixtureCount = 4096;
    /// Enough for a whole wall powering up at once.
    static constexpr int kDefaultMaximumCreationsPerSecond = 1000;
    static constexpr int kIgnoredReportIntervalMs = 10000;
    /// A fixture that never answered may give way to a new id this long after it was made: its
    /// first poll comes after Fixture::kStatusRequestIntervalMs, and its answer has as long again.
    static constexpr qint64 kEvictableAfterMs = 2 * Fixture::kStatusRequestIntervalMs;
    static constexpr int kMaxSilentAnnouncementsPerSecond = 100;
    /// Every fixture's statistics are looked at once per kStatisticsSlices ticks of this many ms.
    static constexpr int kStatisticsTickMs = 100;
    static constexpr int kStatisticsSlices = 10;
    /// The fewest fixtures one pool job of a frame gets. Converting and writing one fixture takes
    /// some tens of microseconds, most of it the write; waking a pool thread as much again, and the
    /// kernel's work per datagram grows with the number of threads writing at once. Measured
    /// (bench_writers, 37 degrees, 60 fps, CPU of the process per frame over veth / with the
    /// fragments dropped at the receiver's ingress): at 100 fixtures shares of 16 (7 threads)
    /// cost 5.5 / 4.4 ms and one writer 4.0 / 3.8; at 340 shares of 16 (15 threads) 16.5 / 12.5,
    /// 48 (8 threads) 14.9 / 12.0, 100 (4 threads) 14.1 / 12.0 and one writer 13.0 / 10.4, but
    /// then the last datagram leaves 13 ms after the frame came; at 1,000 one writer cannot
    /// keep up with 60 fps, while shares of 100 (10 threads) write a frame in 5 to 10 ms for 5 to
    /// 16 % less CPU than shares of 16.
    static constexpr std::size_t kFixturesPerJob = 100;

    /// Its fixtures send through sender, which must outlive the pool, as localPeerId (this
    /// controller's id). The composition root connects the network's presence and status
    /// packets to parsePresencePacket() and parseStatusPacket().
    FixturePool(FrameSender *sender, TezPeerId localPeerId, QObject *parent = nullptr);
    ~FixturePool() override;

    /// Known fixtures beyond which new ids are ignored. Pool's thread; fixtures already known
    /// stay when it is lowered.
    void setMaximumFixtureCount(int count);
    [[nodiscard]] int maximumFixtureCount() const { return m_maximumFixtureCount; }
    /// New fixtures per second beyond which new ids are ignored. Pool's thread.
    void setMaximumCreationsPerSecond(int count);
    [[nodiscard]] int maximumCreationsPerSecond() const { return m_maximumCreationsPerSecond; }

    [[nodiscard]] TezFixtureId getFixtureIdFromPacket(const TezPacket &packet) const;
    /// The announced fixtures. Any thread.
    [[nodiscard]] int fixtureCount() const;
    /// Every fixture in the table, announced or not. Any thread.
    [[nodiscard]] int knownCount() const;
    /// The fixture with the given id, or null. Only in the pool's thread, where removals happen,
    /// may the pointer be used after the call.
    [[nodiscard]] Fixture *fixture(TezFixtureId id) const;

    /// The show as this pool drives it, in id order: every id with a commanded placement and
    /// every announced fixture. Pool's thread.
    [[nodiscard]] QList<ShowPlacement> showPlacements() const;
    /// The placements commanded for each id (kept for fixtures yet to appear too), those
    /// commanded while following and not yet replaced by a master's included. Pool's thread.
    [[nodiscard]] QHash<qint64, FixtureSettings> heldPlacements() const;
    /// While following another controller's show (or before this controller knows whether it
    /// leads), fixtures that take the application's placement are sent nothing until
    /// followPlacements() decides theirs, and placement commands of the bus are kept but not
    /// applied; once a master's whole state came they are dropped. Ending it applies the kept
    /// placements and decides every fixture's. Pool's thread.
    void setFollowing(bool following);
    [[nodiscard]] bool isFollowing() const { return m_following; }

    /// Converts every window of the frame's stream and sends each fixture its data packet as
    /// soon as the window is ready: jobs on jobs and the calling thread share the fixtures.
    /// Returns when the calling thread's share is done; the jobs may still run. A frame without
    /// a picture reaches only the fixtures that have something to show without.
    void consumeFrame(FrameJobPool &jobs, VideoFrame frame,
                      OutputFrame output = OutputFrame()) override;

Q_SIGNALS:
    void pureStatusDataReceived();
    void fixtureRemoved(TezFixtureId fid);
    void fixtureAdded(TezFixtureId fid);
    void fixtureCountChanged(int count);
    /// A placement command of the bus is about to be applied (not while following); the
    /// fixture's name, useAppSettings and stream as known.
    void placementCommanded(const ShowPlacement &placement);

public Q_SLOTS:
    void parsePresencePacket(TezPacket packet);
    void parseStatusPacket(TezPacket packet);
    void resetStatusData();
    void initializeStatusRequest();
    void serializeState();
    /// Takes another controller's placements as if commanded here: with whole set they are all
    /// of them (held placements of other ids are dropped), else the changed ones and the ids
    /// that left. A fixture whose placement changes is sent it at once.
    void followPlacements(const QList<ShowPlacement> &placements, const QList<qint64> &removed,
                          bool whole);

private Q_SLOTS:
    void removeFixture();
    void onMessageReceived(const Message<MessageCatalog::Command::Fixture> &message);
    void publishStatisticsSlice();

private:
    enum class Admission { Refused, Fresh, HeardAgain };
    // One fixture of the table.
    struct Member
    {
        Fixture *fixture; // a child of the pool
        quint64 serial; // tells a fixture from a later one of the same id
    };
    // A fixture as it was made, in that order, until it answers or goes.
    struct Newcomer
    {
        TezFixtureId id;
        quint64 serial;
        qint64 madeMs; // on m_clock
    };

    void publishMembership(TezFixtureId id, qint32 action);
    void holdPlacement(const Message<MessageCatalog::Command::Fixture> &message);
    void removeFixture(Fixture *fixture);
    /// Announces the fixture if it answered, or if the budget of silent announcements allows.
    void announce(Fixture *fixture);
    [[nodiscard]] Admission admitNewFixture(TezFixtureId id);
    /// Removes the oldest fixture that never answered, if one has had its time; false if none.
    [[nodiscard]] bool evictNewcomer();
    void compactNewcomers();
    void ignoreNewFixture();
    void reportIgnoredFixtures();
    void restartWindowIfExpired();

    mutable QReadWriteLock m_lock;
    std::map<TezFixtureId, Member> m_fixtures;
    std::atomic<int> m_announcedCount { 0 };
    // The last placement command per id (action 0), replayed to a fixture when it is created;
    // only touched in the pool's thread.
    std::map<TezFixtureId, Message<MessageCatalog::Command::Fixture>> m_heldPlacements;
    bool m_heldPlacementsFullLogged = false;
    bool m_following = false;
    bool m_followsMastersState = false; // a master's whole state came since following began
    // Placement commands that came while following, before a master's whole state replaced
    // them; applied when this controller leads.
    std::map<TezFixtureId, Message<MessageCatalog::Command::Fixture>> m_ownPlacements;

    FrameSender *const m_sender;
    const TezPeerId m_localPeerId;
    // The rest belongs to the pool's thread.
    FixtureTimers *m_timers; // a child, made before any fixture
    int m_maximumFixtureCount = kDefaultMaximumFixtureCount;
    int m_maximumCreationsPerSecond = kDefaultMaximumCreationsPerSecond;
    QElapsedTimer m_clock;
    qint64 m_windowStartMs = 0; // the current second of creations and announcements
    int m_creationsInWindow = 0;
    int m_secondChancesInWindow = 0;
    int m_silentAnnouncementsInWindow = 0;
    quint64 m_nextSerial = 0;
    std::deque<Newcomer> m_newcomers; // includes stale entries, dropped as they come up
    RecentIds m_turnedAway; // ids turned away, to know them when they come again
    qint64 m_ignoredFixtures = 0; // since the last warning
    qint64 m_evictedFixtures = 0; // since the last warning
    QTimer *m_ignoredReport; // single shot: the quiet time after a warning
    QTimer *m_statisticsTimer;
    TezFixtureId m_statisticsCursor = 0; // the last id of the previous slice
    int m_statisticsTick = 0; // of the round
};
