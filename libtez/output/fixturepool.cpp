#include "fixturepool.h"

#include <QDebug>
#include <QReadLocker>
#include <QSet>
#include <QThread>
#include <QTimer>
#include <QWriteLocker>
#include <QtEndian>

#include <algorithm>
#include <memory>
#include <vector>

#include <libtez/network/framesender.h>
#include <libtez/output/fixturetimers.h>
#include <libtez/output/framebatch.h>
#include <libtez/output/framejobpool.h>

using namespace MessageCatalog;

Q_LOGGING_CATEGORY(lcFixturePool, "libtez.fixturepool")

namespace {

constexpr int kInitialStateDelayMs = 100;
constexpr qint64 kCreationWindowMs = 1000;

// A commanded placement as the show state lists it, for a fixture yet to appear.
ShowPlacement commandedPlacement(const Message<Command::Fixture> &message)
{
    ShowPlacement entry;
    entry.fixtureId = message.payload.fixtureId;
    entry.name = message.payload.name;
    entry.useAppSettings = true;
    entry.stream = message.payload.streamIndex;
    entry.placement = message.payload.appSettings;
    return entry;
}

} // namespace

FixturePool::FixturePool(FrameSender *sender, TezPeerId localPeerId, QObject *parent)
    : QObject(parent)
    , m_sender(sender)
    , m_localPeerId(localPeerId)
    , m_timers(new FixtureTimers(this))
    , m_ignoredReport(new QTimer(this))
    , m_statisticsTimer(new QTimer(this))
{
    m_clock.start();
    m_ignoredReport->setSingleShot(true);
    m_ignoredReport->setInterval(kIgnoredReportIntervalMs);
    connect(m_ignoredReport, &QTimer::timeout, this, &FixturePool::reportIgnoredFixtures);
    m_statisticsTimer->setInterval(kStatisticsTickMs);
    connect(m_statisticsTimer, &QTimer::timeout, this, &FixturePool::publishStatisticsSlice);

    connect(this, &FixturePool::fixtureCountChanged, this, &FixturePool::serializeState);
    subscribe<Command::Fixture>(this, &FixturePool::onMessageReceived);
    QTimer::singleShot(kInitialStateDelayMs, this, &FixturePool::serializeState);
}

FixturePool::~FixturePool() = default;

void FixturePool::setMaximumFixtureCount(int count)
{
    Q_ASSERT(thread() == QThread::currentThread());
    m_maximumFixtureCount = std::max(0, count);
}

void FixturePool::setMaximumCreationsPerSecond(int count)
{
    Q_ASSERT(thread() == QThread::currentThread());
    m_maximumCreationsPerSecond = std::max(0, count);
}

void FixturePool::restartWindowIfExpired()
{
    const qint64 now = m_clock.elapsed();
    if (now - m_windowStartMs < kCreationWindowMs)
        return;
    m_windowStartMs = now;
    m_creationsInWindow = 0;
    m_secondChancesInWindow = 0;
    m_silentAnnouncementsInWindow = 0;
}

// Within both limits an id is in at once. Beyond them a fixture that never answered may give
// way, and an id that was turned away before has a budget of its own: a flood of ids heard once
// uses up the first budget within the first milliseconds of every second and keeps the table
// full, but never touches the second, which a real fixture's next presence packet finds.
FixturePool::Admission FixturePool::admitNewFixture(TezFixtureId id)
{
    restartWindowIfExpired();
    // Only this thread inserts, so the size read without the lock is current.
    const auto hasRoom = [this] {
        return m_fixtures.size() < std::size_t(m_maximumFixtureCount) || evictNewcomer();
    };
    if (m_maximumFixtureCount <= 0)
        return Admission::Refused;
    if (m_creationsInWindow < m_maximumCreationsPerSecond && hasRoom()) {
        ++m_creationsInWindow;
        return Admission::Fresh;
    }
    if (m_turnedAway.seenBefore(id) && m_secondChancesInWindow < m_maximumCreationsPerSecond
        && hasRoom()) {
        ++m_secondChancesInWindow;
        return Admission::HeardAgain;
    }
    return Admission::Refused;
}

bool FixturePool::evictNewcomer()
{
    const qint64 now = m_clock.elapsed();
    while (!m_newcomers.empty()) {
        const Newcomer newcomer = m_newcomers.front();
        const auto entry = m_fixtures.find(newcomer.id);
        if (entry == m_fixtures.end() || entry->second.serial != newcomer.serial
            || entry->second.fixture->hasAnswered()) {
            m_newcomers.pop_front(); // gone, or answered: it stays
            continue;
        }
        // The oldest one has not had its time, so no younger one has.
        if (now - newcomer.madeMs < kEvictableAfterMs)
            return false;
        m_newcomers.pop_front();
        qCDebug(lcFixturePool) << "Fixture" << Qt::hex << newcomer.id
                               << "never answered and gives way to a new one";
        ++m_evictedFixtures;
        removeFixture(entry->second.fixture);
        if (!m_ignoredReport->isActive())
            reportIgnoredFixtures();
        return true;
    }
    return false;
}

// Entries of fixtures that answered or went stay in the queue until they reach its front; when
// they outnumber the fixtures, the queue is rebuilt without them.
void FixturePool::compactNewcomers()
{
    if (m_newcomers.size() <= 2 * m_fixtures.size() + 64)
        return;
    std::deque<Newcomer> kept;
    for (const Newcomer &newcomer : m_newcomers) {
        const auto entry = m_fixtures.find(newcomer.id);
        if (entry != m_fixtures.end() && entry->second.serial == newcomer.serial
            && !entry->second.fixture->hasAnswered())
            kept.push_back(newcomer);
    }
    m_newcomers = std::move(kept);
}

void FixturePool::ignoreNewFixture()
{
    ++m_ignoredFixtures;
    if (!m_ignoredReport->isActive())
        reportIgnoredFixtures();
}

// At most one warning per interval; the ids ignored (and the fixtures that gave way) in the
// quiet time after one are counted in the next, which the quiet time's end writes if there
// were any.
void FixturePool::reportIgnoredFixtures()
{
    if (m_ignoredFixtures == 0 && m_evictedFixtures == 0)
        return;
    if (m_ignoredFixtures > 0) {
        qCWarning(lcFixturePool).nospace()
                << "Ignored presence packets of " << m_ignoredFixtures
                << " new fixture ids: the limits are " << m_maximumFixtureCount
                << " known fixtures and " << m_maximumCreationsPerSecond << " new ones per second";
    }
    if (m_evictedFixtures > 0) {
        qCWarning(lcFixturePool).nospace()
                << "Dropped " << m_evictedFixtures
                << " fixtures that never answered to make room for new ids";
    }
    m_ignoredFixtures = 0;
    m_evictedFixtures = 0;
    m_ignoredReport->start();
}

TezFixtureId FixturePool::getFixtureIdFromPacket(const TezPacket &packet) const
{
    if ((packet.type() != TezPacket::PacketType::Status && packet.type() != TezPacket::PacketType::Presence)
        || packet.payload().size() < 8) {
        return 0;
    }
    return qFromLittleEndian<quint64>(packet.payload().constData());
}

int FixturePool::fixtureCount() const
{
    return m_announcedCount.load(std::memory_order_relaxed);
}

int FixturePool::knownCount() const
{
    const QReadLocker locker(&m_lock);
    return int(m_fixtures.size());
}

Fixture *FixturePool::fixture(TezFixtureId id) const
{
    const QReadLocker locker(&m_lock);
    const auto entry = m_fixtures.find(id);
    return entry == m_fixtures.end() ? nullptr : entry->second.fixture;
}

void FixturePool::publishMembership(TezFixtureId id, qint32 action)
{
    Message<Event::Fixture> message;
    message.header.action = action;
    message.payload.fixtureId = qint64(id);
    publish(message);
}

void FixturePool::announce(Fixture *fixture)
{
    if (fixture->isAnnounced())
        return;
    if (!fixture->hasAnswered()) {
        restartWindowIfExpired();
        if (m_silentAnnouncementsInWindow >= kMaxSilentAnnouncementsPerSecond)
            return; // its next presence packet tries again
        ++m_silentAnnouncementsInWindow;
    }
    const TezFixtureId id = fixture->id();
    fixture->setAnnounced(true);
    const int count = m_announcedCount.fetch_add(1, std::memory_order_relaxed) + 1;
    qCDebug(lcFixturePool) << "Announce fixture" << Qt::hex << id;
    publishMembership(id, Action::Added);
    Q_EMIT fixtureCountChanged(count);
    Q_EMIT fixtureAdded(id);
    // The application has the row now; its content follows at once rather than within a second.
    fixture->serializeState();
}

void FixturePool::parsePresencePacket(TezPacket packet)
{
    Q_ASSERT(thread() == QThread::currentThread());
    if (packet.type() != TezPacket::PacketType::Presence)
        return;
    const TezFixtureId id = getFixtureIdFromPacket(packet);
    if (id == 0)
        return;
    // Fixtures are removed in this thread only, so one found here stays while it is used.
    if (Fixture *known = fixture(id)) {
        known->parsePresence(packet);
        announce(known); // heard a second time
        return;
    }

    const Admission admission = admitNewFixture(id);
    if (admission == Admission::Refused) {
        ignoreNewFixture();
        return;
    }

    // Address and placement are in place before the fixture joins the table, where the streams'
    // threads can reach it: its first status request already carries the held placement.
    // A child of the pool; released in removeFixture().
    auto *fixture = new Fixture(this, id, m_sender, m_localPeerId, m_timers);
    fixture->setAnnounced(false);
    fixture->setPlacementDecided(!m_following);
    fixture->parsePresence(packet);
    const auto held = m_heldPlacements.find(id);
    if (held != m_heldPlacements.end())
        fixture->applyPlacement(held->second);
    const quint64 serial = ++m_nextSerial;
    {
        const QWriteLocker locker(&m_lock);
        m_fixtures.emplace(id, Member { fixture, serial });
        qCDebug(lcFixturePool) << "Add fixture" << Qt::hex << id;
        // Named by the connection rather than found through sender(), whose search through
        // every fixture's connection to the pool would make each removal cost the whole pool.
        connect(fixture, &Fixture::timeout, this, [this, fixture] { removeFixture(fixture); });
    }
    m_newcomers.push_back({ id, serial, m_clock.elapsed() });
    compactNewcomers();
    if (!m_statisticsTimer->isActive())
        m_statisticsTimer->start();
    if (admission == Admission::HeardAgain) {
        // Heard before while ids were turned away: likely a real fixture, asked at once so that
        // it can answer before a flood's ids push it out.
        if (held == m_heldPlacements.end())
            fixture->transmitData(true);
        announce(fixture);
    }
}

void FixturePool::parseStatusPacket(TezPacket packet)
{
    Q_ASSERT(thread() == QThread::currentThread());
    if (packet.type() != TezPacket::PacketType::Status)
        return;
    const TezFixtureId id = getFixtureIdFromPacket(packet);
    if (id == 0)
        return;
    if (Fixture *known = fixture(id)) {
        known->parseStatus(packet);
        if (known->hasAnswered())
            announce(known);
    }
}

void FixturePool::removeFixture()
{
    removeFixture(qobject_cast<Fixture *>(sender()));
}

void FixturePool::removeFixture(Fixture *fixture)
{
    Q_ASSERT(thread() == QThread::currentThread());
    if (!fixture)
        return;
    const TezFixtureId id = fixture->id();
    bool removed = false;
    {
        const QWriteLocker locker(&m_lock);
        const auto entry = m_fixtures.find(id);
        if (entry != m_fixtures.end() && entry->second.fixture == fixture) {
            m_fixtures.erase(entry);
            removed = true;
        }
    }
    qCDebug(lcFixturePool) << "Remove fixture" << Qt::hex << id;
    // The application never heard of a fixture that was not announced.
    if (fixture->isAnnounced()) {
        if (removed) {
            const int count = m_announcedCount.fetch_sub(1, std::memory_order_relaxed) - 1;
            Q_EMIT fixtureCountChanged(count);
        }
        publishMembership(id, Action::Removed);
        Q_EMIT fixtureRemoved(id);
    }
    if (removed) {
        // The pool's own reference; jobs still running keep theirs, and the last one schedules
        // the deletion.
        fixture->release();
    }
}

void FixturePool::onMessageReceived(const Message<Command::Fixture> &message)
{
    Q_ASSERT(thread() == QThread::currentThread());
    const auto id = TezFixtureId(message.payload.fixtureId);
    if (id == 0)
        return;
    if (message.header.action == Action::Removed) {
        if (m_following) {
            if (!m_followsMastersState)
                m_ownPlacements.erase(id);
            return;
        }
        m_heldPlacements.erase(id);
        m_heldPlacementsFullLogged = false;
        return;
    }
    if (message.header.action != Action::Apply)
        return;
    if (m_following) {
        // Once a master's show is followed, it is the show: a command of this controller's own
        // would come back at a takeover and move the picture.
        if (m_followsMastersState)
            qCDebug(lcFixturePool) << "Following a master: placement of" << Qt::hex << id
                                   << "not taken";
        else
            m_ownPlacements[id] = message;
        return;
    }
    // Backups hear of it before the fixture does, so that none of their status requests carries
    // the placement this one replaces.
    ShowPlacement commanded = commandedPlacement(message);
    if (const Fixture *known = fixture(id)) {
        const FixtureSettings placement = commanded.placement;
        commanded = known->showPlacement();
        commanded.placement = placement;
    }
    Q_EMIT placementCommanded(commanded);
    holdPlacement(message);
}

void FixturePool::holdPlacement(const Message<Command::Fixture> &message)
{
    const auto id = TezFixtureId(message.payload.fixtureId);
    // Only the fixture named gets the command; this copy is for its next creation.
    if (Fixture *known = fixture(id))
        known->applyPlacement(message);
    if (const auto held = m_heldPlacements.find(id); held != m_heldPlacements.end()) {
        held->second = message;
        return;
    }
    if (m_heldPlacements.size() >= kMaxHeldPlacements) {
        if (!m_heldPlacementsFullLogged) {
            qCWarning(lcFixturePool) << "Placement table full," << kMaxHeldPlacements
                                     << "ids held; not holding the placement of" << Qt::hex
                                     << id;
            m_heldPlacementsFullLogged = true;
        }
        return;
    }
    m_heldPlacements.emplace(id, message);
}

QList<ShowPlacement> FixturePool::showPlacements() const
{
    Q_ASSERT(thread() == QThread::currentThread());
    std::vector<Fixture *> announced;
    {
        const QReadLocker locker(&m_lock);
        announced.reserve(m_fixtures.size());
        for (const auto &[id, member] : m_fixtures) {
            if (member.fixture->isAnnounced())
                announced.push_back(member.fixture);
        }
    }
    // Removals happen in this thread only: the fixtures stay while they are read.
    QList<ShowPlacement> placements;
    placements.reserve(qsizetype(announced.size() + m_heldPlacements.size()));
    auto held = m_heldPlacements.cbegin();
    const auto takeHeld = [&placements](const Message<Command::Fixture> &message) {
        placements.append(commandedPlacement(message));
    };
    for (const Fixture *fixture : announced) {
        for (; held != m_heldPlacements.cend() && held->first < fixture->id(); ++held)
            takeHeld(held->second);
        if (held != m_heldPlacements.cend() && held->first == fixture->id())
            ++held;
        placements.append(fixture->showPlacement());
    }
    for (; held != m_heldPlacements.cend(); ++held)
        takeHeld(held->second);
    return placements;
}

QHash<qint64, FixtureSettings> FixturePool::heldPlacements() const
{
    QHash<qint64, FixtureSettings> placements;
    placements.reserve(qsizetype(m_heldPlacements.size() + m_ownPlacements.size()));
    for (const auto &[id, message] : m_heldPlacements)
        placements.insert(qint64(id), message.payload.appSettings);
    for (const auto &[id, message] : m_ownPlacements)
        placements.insert(qint64(id), message.payload.appSettings);
    return placements;
}

void FixturePool::setFollowing(bool following)
{
    Q_ASSERT(thread() == QThread::currentThread());
    if (following == m_following)
        return;
    m_following = following;
    m_followsMastersState = false;
    if (following)
        return;
    // Leading now: what the application commanded meanwhile is applied, and every fixture
    // whose placement was still open takes the one it has.
    std::map<TezFixtureId, Message<Command::Fixture>> own;
    own.swap(m_ownPlacements);
    for (const auto &[id, message] : own)
        holdPlacement(message);
    std::vector<Fixture *> open;
    {
        const QReadLocker locker(&m_lock);
        for (const auto &[id, member] : m_fixtures) {
            if (!member.fixture->isPlacementDecided())
                open.push_back(member.fixture);
        }
    }
    for (Fixture *fixture : open) {
        fixture->setPlacementDecided(true);
        fixture->transmitData(true);
    }
}

void FixturePool::followPlacements(const QList<ShowPlacement> &placements,
                                   const QList<qint64> &removed, bool whole)
{
    Q_ASSERT(thread() == QThread::currentThread());
    if (whole) {
        // The master's show replaces what this controller would have placed itself.
        m_ownPlacements.clear();
        m_followsMastersState = m_following;
        QSet<TezFixtureId> listed;
        for (const ShowPlacement &entry : placements)
            listed.insert(TezFixtureId(entry.fixtureId));
        std::erase_if(m_heldPlacements, [&listed](const auto &held) {
            return !listed.contains(held.first);
        });
    }
    for (const qint64 id : removed)
        m_heldPlacements.erase(TezFixtureId(id));
    m_heldPlacementsFullLogged = false;
    for (const ShowPlacement &entry : placements) {
        const auto id = TezFixtureId(entry.fixtureId);
        const auto held = m_heldPlacements.find(id);
        // A fixture already where it is to be is not asked again.
        if (held != m_heldPlacements.end() && held->second.payload.appSettings == entry.placement)
            continue;
        Message<Command::Fixture> message;
        message.header.action = Action::Apply;
        message.payload.fixtureId = entry.fixtureId;
        message.payload.name = entry.name;
        message.payload.streamIndex = qint8(entry.stream);
        message.payload.appSettings = entry.placement;
        holdPlacement(message);
    }
}

void FixturePool::consumeFrame(FrameJobPool &jobs, VideoFrame frame, OutputFrame output)
{
    std::vector<Fixture *> fixtures;
    {
        const QReadLocker locker(&m_lock);
        for (const auto &[id, member] : m_fixtures) {
            if (member.fixture->streamIndex() != frame.inputIndex)
                continue;
            member.fixture->acquire(); // released by the batch
            fixtures.push_back(member.fixture);
        }
    }
    if (fixtures.empty())
        return;
    // Without the transport nothing may leave by a socket of its own either.
    const bool sendDirectly = m_sender->isRunning();
    auto batch = std::make_shared<FrameBatch>(std::move(frame), std::move(fixtures), sendDirectly,
                                              std::move(output));

    // A share of at least kFixturesPerJob fixtures per job, so that waking a pool thread costs
    // less than the work it gets; this thread takes a share of its own.
    const int shares = int((batch->size() + kFixturesPerJob - 1) / kFixturesPerJob);
    const int extraJobs = std::min(shares, jobs.maxThreadCount()) - 1;
    for (int i = 0; i < extraJobs; ++i)
        jobs.startJob(batch);
    batch->run();
}

void FixturePool::resetStatusData()
{
    const QReadLocker locker(&m_lock);
    for (const auto &[id, member] : m_fixtures)
        member.fixture->resetStatusData();
}

void FixturePool::initializeStatusRequest()
{
    const QReadLocker locker(&m_lock);
    for (const auto &[id, member] : m_fixtures)
        member.fixture->transmitData(true);
}

void FixturePool::serializeState()
{
    Message<Event::FixturePool> message;
    message.payload.fixtureCount = fixtureCount();
    publish(message);
}

// One slice of the fixtures, in id order from where the previous slice ended: a round of
// kStatisticsSlices ticks walks the table once, so every fixture is looked at once a round and no
// tick does all of them. A fixture added behind the cursor waits for the next round. Runs in the
// pool's thread, which alone changes the table, so no lock is needed to walk it.
void FixturePool::publishStatisticsSlice()
{
    if (m_fixtures.empty()) {
        m_statisticsTimer->stop();
        m_statisticsTick = 0;
        return;
    }
    if (m_statisticsTick == 0)
        m_statisticsCursor = 0; // ids are never 0: the round starts at the first fixture
    const std::size_t slice = (m_fixtures.size() + kStatisticsSlices - 1) / kStatisticsSlices;
    auto entry = m_fixtures.upper_bound(m_statisticsCursor);
    for (std::size_t i = 0; i < slice && entry != m_fixtures.end(); ++i, ++entry) {
        entry->second.fixture->publishStatistics();
        m_statisticsCursor = entry->first;
    }
    m_statisticsTick = (m_statisticsTick + 1) % kStatisticsSlices;
}
