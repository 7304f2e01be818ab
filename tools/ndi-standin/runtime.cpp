// The stand-in video runtime: finders list the sources of a configuration file (or three
// built-in ones), receivers play their test patterns at the source's frame rate from a small
// buffer pool. Every entry point may be called from any thread.

#include <ndi-standin/ndistandin.h>

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QLoggingCategory>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>
#include <QString>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <thread>
#include <unordered_map>
#include <vector>

#include "patterns.h"
#include "sourceconfig.h"

using namespace Qt::StringLiterals;
using namespace NdiStandin;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

Q_STATIC_LOGGING_CATEGORY(lcStandin, "ndistandin")

namespace {

// How often the configuration file is looked at, at most; changes show within this time.
constexpr auto kConfigCheckInterval = 50ms;
// Longest single sleep inside a waiting call, so that changes of the configuration and of the
// connection are seen while waiting.
constexpr auto kWaitSlice = 20ms;
// Returned buffers kept per receiver for reuse.
constexpr size_t kPoolSize = 4;

// Unset and empty variables are treated alike, since qgetenv returns an empty array for both.
// XDG_CONFIG_HOME=/tmp/x gives /tmp/x/vendrel-ndi-standin/sources.json; without it the path starts
// at $HOME/.config. The environment is read again on every call, so a changed variable takes
// effect while the process runs.
QString configPath()
{
    QByteArray base = qgetenv("XDG_CONFIG_HOME");
    if (base.isEmpty())
        base = qgetenv("HOME") + "/.config";
    return QString::fromLocal8Bit(base) + u"/vendrel-ndi-standin/sources.json"_s;
}

// What identifies one version of the configuration file; a different value means re-read.
struct FileStamp
{
    // Part of the comparison, so that moving to another file is noticed even when both files have
    // the same time and size.
    QString path;
    bool exists = false;
    std::filesystem::file_time_type modified;
    std::uintmax_t size = 0;

    friend bool operator==(const FileStamp &, const FileStamp &) = default;
};

// Uses the error_code overloads, so a missing file gives a stamp with exists false instead of an
// exception. Two stamps of the same missing file compare equal, which keeps refresh() from
// applying the built-in sources again at each check.
FileStamp stampOf(const QString &path)
{
    FileStamp stamp;
    stamp.path = path;
    std::error_code error;
    const std::filesystem::path file(path.toStdString());
    stamp.modified = std::filesystem::last_write_time(file, error);
    if (error)
        return stamp;
    stamp.size = std::filesystem::file_size(file, error);
    stamp.exists = !error;
    return stamp;
}

// The part of a source that finders can see, as UTF-8 bytes whose pointers can be handed out
// through the C interface. Size, rate and pattern are left out, so changing them does not count as
// a change of the list.
struct Listing
{
    QByteArray name;
    QByteArray url;
    friend bool operator==(const Listing &, const Listing &) = default;
};

// The process-wide state: the configured sources and the counters the test hooks read.
class Runtime
{
public:
    // Built on the first call; the language makes this initialisation of a local static
    // thread-safe.
    static Runtime &instance()
    {
        static Runtime runtime;
        return runtime;
    }

    // Re-reads the configuration when it changed; cheap when called often.
    void refresh()
    {
        const QMutexLocker locker(&m_mutex);
        const Clock::time_point now = Clock::now();
        const QString path = configPath();
        // The interval only holds back checks of the same path. On the first call m_stamp.path is
        // empty and configPath() is not, so the first check goes ahead whatever m_lastCheck holds.
        if (path == m_stamp.path && now - m_lastCheck < kConfigCheckInterval)
            return;
        m_lastCheck = now;
        const FileStamp stamp = stampOf(path);
        if (stamp == m_stamp && m_loaded)
            return;
        // Stored before the file is read, so a malformed version is parsed and logged once, not at
        // every check. A write that lands after the stamp was taken gives a different stamp next
        // time and is picked up then.
        m_stamp = stamp;
        m_loaded = true;
        // Also reached when the file is deleted while running: the built-in sources come back. A
        // file that exists but cannot be used does not lead here, so if that happens on the very
        // first load the list stays empty.
        if (!stamp.exists) {
            apply(defaultSources());
            return;
        }
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            qCWarning(lcStandin) << "cannot read" << path << file.errorString()
                                 << "- keeping the previous sources";
            return;
        }
        QString error;
        const std::optional<QList<SourceConfig>> sources = parseSourceConfig(file.readAll(), &error);
        if (!sources) {
            qCWarning(lcStandin) << "malformed" << path << error << "- keeping the previous sources";
            return;
        }
        apply(*sources);
    }

    // Finds a source by its exact UTF-8 name and returns a copy, which the caller can use without
    // a lock while a reload replaces the list. Absent sources are passed over, and of several with
    // one name the first wins.
    std::optional<SourceConfig> source(const QByteArray &name)
    {
        // Has to come before the lock below: refresh() takes m_mutex itself, and a QMutex is not
        // recursive, so the other order would deadlock.
        refresh();
        const QMutexLocker locker(&m_mutex);
        for (const SourceConfig &source : std::as_const(m_sources)) {
            if (source.state != SourceState::Absent && source.name.toUtf8() == name)
                return source;
        }
        return std::nullopt;
    }

    // A number that grows whenever the visible list changes. Because it refreshes first, a finder
    // polling it is also what gets the configuration file looked at.
    quint64 generation()
    {
        refresh();
        const QMutexLocker locker(&m_mutex);
        return m_generation;
    }

    // Raises the generation but leaves the list alone, so a finder's next wait reports a change
    // although it will read the same sources.
    void reportSpuriousChange()
    {
        const QMutexLocker locker(&m_mutex);
        ++m_generation;
    }

    QList<Listing> listing(quint64 *generation)
    {
        refresh();
        // One lock covers both the number and the list, so the two belong to the same state.
        const QMutexLocker locker(&m_mutex);
        *generation = m_generation;
        return m_listing;
    }

    // Atomic so that the test hooks can read them without a lock. This one is changed together
    // with m_handedOut, under m_buffersMutex.
    std::atomic<int> outstandingBuffers = 0;
    std::atomic<int> receivers = 0;
    std::atomic<int64_t> captureTimeouts = 0;
    // While set, making a finder or a receiver fails, as with a runtime that cannot run here.
    std::atomic<bool> refusingFinders = false;
    std::atomic<bool> refusingReceivers = false;

    // Guards lastReceiverName; the code that uses the name takes this lock itself.
    QMutex namesMutex;
    QByteArray lastReceiverName;

    void noteHandedOut(const void *pixels)
    {
        const QMutexLocker locker(&m_buffersMutex);
        m_handedOut.insert(pixels);
        ++outstandingBuffers;
    }
    // Counts down only when the address was still registered, so a pointer that is unknown or
    // already returned cannot push the counter below the number of frames really out.
    void noteReturned(const void *pixels)
    {
        const QMutexLocker locker(&m_buffersMutex);
        if (m_handedOut.remove(pixels))
            --outstandingBuffers;
    }
    bool isHandedOut(const void *pixels)
    {
        const QMutexLocker locker(&m_buffersMutex);
        return m_handedOut.contains(pixels);
    }

private:
    Runtime() = default;

    // Expects m_mutex held.
    void apply(const QList<SourceConfig> &sources)
    {
        // Replaced even when the visible list stays equal, so receivers notice it on their next
        // lookup. Going from live to stalled, for example, stops the frames without raising the
        // generation.
        m_sources = sources;
        QList<Listing> listing;
        for (const SourceConfig &source : sources) {
            if (source.state != SourceState::Absent)
                listing.append({ source.name.toUtf8(), source.url.toUtf8() });
        }
        // Lists compare element by element, so a mere change of order also counts as a change.
        if (listing != m_listing) {
            m_listing = listing;
            ++m_generation;
        }
    }

    // Separate from m_mutex, which refresh() holds while it reads the file; handing out and
    // returning frames need not wait for that.
    QMutex m_buffersMutex;
    QSet<const void *> m_handedOut;

    QMutex m_mutex;
    QList<SourceConfig> m_sources;
    QList<Listing> m_listing;
    quint64 m_generation = 1; // finders start at 0, so their first look reports a change
    FileStamp m_stamp;
    bool m_loaded = false;
    Clock::time_point m_lastCheck;
};

} // namespace

// A finder remembers which generation it last reported, so several finders each learn of the same
// change.
struct NDIlib_find_instance_type
{
    QMutex mutex;
    quint64 seenGeneration = 0;
    QList<Listing> listing; // owns the strings that sources points into
    std::vector<NDIlib_source_t> sources;
};

// A receiver owns its buffers throughout: they move between pool and handedOut, or are freed.
// Moving the owning pointer leaves the pixels where they are, so the address given to the caller
// stays valid. The mutex guards all the fields below.
struct NDIlib_recv_instance_type
{
    struct Buffer
    {
        std::unique_ptr<uint8_t[]> pixels;
        int width = 0;
        int height = 0;
        Pattern pattern = Pattern::A;
        bool painted = false;
    };

    QMutex mutex;
    QByteArray sourceName;
    bool scheduleValid = false; // false: the next frame is due at once
    Clock::time_point nextFrameDue;
    uint64_t frameNumber = 0;
    std::vector<std::unique_ptr<Buffer>> pool;
    // Keyed by pixel address, because that is what identifies a frame when the caller gives it
    // back.
    std::unordered_map<const uint8_t *, std::unique_ptr<Buffer>> handedOut;

    // Expects mutex held. A buffer of the size, painted with the pattern unless it moves.
    std::unique_ptr<Buffer> takeBuffer(const SourceConfig &source)
    {
        // Looks first for a buffer that already shows the pattern, which saves painting, and then
        // for one of the right size. Only if both searches fail is memory allocated, for example
        // 1920 * 1080 * 4 = 8294400 bytes.
        auto reusable = std::find_if(pool.begin(), pool.end(), [&](const auto &buffer) {
            return buffer->width == source.width && buffer->height == source.height
                    && buffer->pattern == source.pattern;
        });
        if (reusable == pool.end()) {
            reusable = std::find_if(pool.begin(), pool.end(), [&](const auto &buffer) {
                return buffer->width == source.width && buffer->height == source.height;
            });
        }
        std::unique_ptr<Buffer> buffer;
        if (reusable != pool.end()) {
            buffer = std::move(*reusable);
            pool.erase(reusable);
        } else {
            buffer = std::make_unique<Buffer>();
            buffer->width = source.width;
            buffer->height = source.height;
            buffer->pixels = std::make_unique<uint8_t[]>(size_t(source.width) * source.height * 4);
        }
        // An unchanging pattern is painted once per buffer and then reused as it is, which relies
        // on callers not writing into the pixels. Motion depends on frameNumber and is painted for
        // each frame.
        if (!buffer->painted || buffer->pattern != source.pattern
            || source.pattern == Pattern::Motion) {
            paintPattern(source.pattern, buffer->pixels.get(), buffer->width, buffer->height,
                         buffer->width * 4, frameNumber);
            buffer->pattern = source.pattern;
            buffer->painted = true;
        }
        return buffer;
    }
};

// The settings are ignored, so all finders list the same sources. Returns null while finders are
// being refused.
NDIlib_find_instance_t NDIlib_find_create_v2(const NDIlib_find_create_t *)
{
    if (Runtime::instance().refusingFinders)
        return nullptr;
    Runtime::instance().refresh();
    return new NDIlib_find_instance_type; // deleted by NDIlib_find_destroy
}

void NDIlib_find_destroy(NDIlib_find_instance_t finder)
{
    delete finder;
}

// Returns true as soon as the generation differs from the one this finder last reported, including
// a change made before the call. The check precedes the deadline test, so a timeout of 0 still
// reports a pending change.
bool NDIlib_find_wait_for_sources(NDIlib_find_instance_t finder, uint32_t timeout_in_ms)
{
    if (!finder)
        return false;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_in_ms);
    for (;;) {
        const quint64 generation = Runtime::instance().generation();
        {
            const QMutexLocker locker(&finder->mutex);
            if (generation != finder->seenGeneration) {
                finder->seenGeneration = generation;
                return true;
            }
        }
        const Clock::time_point now = Clock::now();
        if (now >= deadline)
            return false;
        // The finder's mutex is free during the sleep. A timeout of 50 ms is slept as about 20, 20
        // and 10 ms, with a fresh look at the generation in between.
        std::this_thread::sleep_for(std::min<Clock::duration>(deadline - now, kWaitSlice));
    }
}

// The returned array and its strings belong to the finder and stay valid until the next call of
// this function on it, or until it is destroyed. Reading the list does not mark a change as seen;
// only the wait does that.
const NDIlib_source_t *NDIlib_find_get_current_sources(NDIlib_find_instance_t finder,
                                                       uint32_t *p_no_sources)
{
    if (!finder) {
        if (p_no_sources)
            *p_no_sources = 0;
        return nullptr;
    }
    quint64 generation = 0;
    QList<Listing> listing = Runtime::instance().listing(&generation);
    const QMutexLocker locker(&finder->mutex);
    // Moved into the finder before any pointer is taken, so that the entries below point into
    // strings the finder keeps.
    finder->listing = std::move(listing);
    finder->sources.clear();
    for (const Listing &entry : std::as_const(finder->listing))
        finder->sources.push_back({ entry.name.constData(), entry.url.constData() });
    if (p_no_sources)
        *p_no_sources = uint32_t(finder->sources.size());
    return finder->sources.empty() ? nullptr : finder->sources.data();
}

// The source is not looked up here, so a receiver may name one that is not listed yet and gets
// frames once it appears. Null settings give an unconnected receiver and leave the last receiver
// name as it was.
NDIlib_recv_instance_t NDIlib_recv_create_v3(const NDIlib_recv_create_v3_t *settings)
{
    if (Runtime::instance().refusingReceivers)
        return nullptr;
    auto receiver = std::make_unique<NDIlib_recv_instance_type>();
    if (settings) {
        if (settings->source_to_connect_to.p_ndi_name)
            receiver->sourceName = settings->source_to_connect_to.p_ndi_name;
        Runtime &runtime = Runtime::instance();
        const QMutexLocker locker(&runtime.namesMutex);
        runtime.lastReceiverName = settings->p_ndi_recv_name ? settings->p_ndi_recv_name : "";
    }
    ++Runtime::instance().receivers;
    return receiver.release(); // deleted by NDIlib_recv_destroy
}

// Frees the frames still held by the caller too, so their pixels must not be touched afterwards.
// It takes no lock on the receiver; no other call on it may be running.
void NDIlib_recv_destroy(NDIlib_recv_instance_t receiver)
{
    if (!receiver)
        return;
    const size_t held = receiver->handedOut.size();
    if (held > 0) {
        qCWarning(lcStandin) << "receiver destroyed with" << held << "frames not returned";
        // Deregistered before the memory is freed, since a later buffer could get the same
        // address.
        for (const auto &entry : receiver->handedOut)
            Runtime::instance().noteReturned(entry.first);
    }
    --Runtime::instance().receivers;
    delete receiver;
}

// A null source or name disconnects: captures then run into their timeout. Dropping the schedule
// makes the first frame of the new source due at once.
void NDIlib_recv_connect(NDIlib_recv_instance_t receiver, const NDIlib_source_t *source)
{
    if (!receiver)
        return;
    const QMutexLocker locker(&receiver->mutex);
    receiver->sourceName = source && source->p_ndi_name ? QByteArray(source->p_ndi_name)
                                                        : QByteArray();
    receiver->scheduleValid = false;
}

// Waits for the connected source's next frame and lends the caller a buffer, which stays out until
// NDIlib_recv_free_video_v2. Audio and metadata are not delivered. Each turn of the loop looks up
// the name and the source again, so a reconnect or an edited file takes effect in the middle of a
// wait.
NDIlib_frame_type_e NDIlib_recv_capture_v3(NDIlib_recv_instance_t receiver,
                                           NDIlib_video_frame_v2_t *video,
                                           NDIlib_audio_frame_v3_t *, NDIlib_metadata_frame_t *,
                                           uint32_t timeout_in_ms)
{
    Runtime &runtime = Runtime::instance();
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeout_in_ms);
    if (!receiver || !video) {
        std::this_thread::sleep_until(deadline);
        return NDIlib_frame_type_none;
    }
    for (;;) {
        QByteArray name;
        {
            // Held just long enough to copy the name, so that the lookup, which may read the file,
            // does not block other calls on this receiver.
            const QMutexLocker locker(&receiver->mutex);
            name = receiver->sourceName;
        }
        const std::optional<SourceConfig> source =
                name.isEmpty() ? std::nullopt : runtime.source(name);
        Clock::time_point wakeUp = deadline;
        // A stalled source is found but skips this block, so like a missing one it leads to a
        // timeout.
        if (source && source->state == SourceState::Live) {
            const QMutexLocker locker(&receiver->mutex);
            const Clock::time_point now = Clock::now();
            // 60 fps gives about 16.7 ms. The division relies on fps being above zero, which
            // parseSourceConfig() enforces.
            const auto period = std::chrono::duration_cast<Clock::duration>(
                    std::chrono::duration<double>(1.0 / source->fps));
            if (!receiver->scheduleValid || receiver->sourceName != name) {
                receiver->scheduleValid = true;
                receiver->nextFrameDue = now;
            }
            // The next due time counts from the last due time, so small delays do not add up. With
            // a 16.7 ms period and a frame due at 0, fetching at 5 ms makes the next due at 16.7.
            // Fetching at 100 ms makes it due at 100, at once, and the one after that at about
            // 116.7.
            if (now >= receiver->nextFrameDue) {
                // A slow caller gets the frame at once but never a burst of missed ones.
                receiver->nextFrameDue = std::max(receiver->nextFrameDue + period, now);
                std::unique_ptr<NDIlib_recv_instance_type::Buffer> buffer =
                        receiver->takeBuffer(*source);
                *video = NDIlib_video_frame_v2_t {};
                video->xres = buffer->width;
                video->yres = buffer->height;
                video->FourCC = NDIlib_FourCC_video_type_BGRA;
                // A rate in thousandths keeps fractions: 29.97 becomes 29970 / 1000.
                video->frame_rate_N = int(std::lround(source->fps * 1000));
                video->frame_rate_D = 1000;
                video->picture_aspect_ratio = float(buffer->width) / float(buffer->height);
                video->frame_format_type = NDIlib_frame_format_type_progressive;
                // Wall-clock time in units of 100 ns, unlike the steady clock used for pacing.
                video->timestamp = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                           std::chrono::system_clock::now().time_since_epoch())
                                           .count()
                        / 100;
                video->timecode = video->timestamp;
                video->p_data = buffer->pixels.get();
                video->line_stride_in_bytes = buffer->width * 4;
                // Registered through video->p_data, because the next line moves the buffer away
                // and leaves the local pointer null.
                runtime.noteHandedOut(video->p_data);
                receiver->handedOut.emplace(video->p_data, std::move(buffer));
                ++receiver->frameNumber;
                return NDIlib_frame_type_video;
            }
            wakeUp = std::min(deadline, receiver->nextFrameDue);
        }
        const Clock::time_point now = Clock::now();
        // Tested after the frame check, so a timeout of 0 still delivers a frame that is due.
        // Calls without a receiver or a video frame returned earlier and are not counted.
        if (now >= deadline) {
            ++runtime.captureTimeouts;
            return NDIlib_frame_type_none;
        }
        std::this_thread::sleep_for(std::min<Clock::duration>(wakeUp - now, kWaitSlice));
    }
}

// Takes back a frame by its pixel address alone; the other fields are not looked at. Returning a
// frame twice ends in the warning below, because the first return removed the entry.
void NDIlib_recv_free_video_v2(NDIlib_recv_instance_t receiver,
                               const NDIlib_video_frame_v2_t *video)
{
    if (!receiver || !video || !video->p_data)
        return;
    const QMutexLocker locker(&receiver->mutex);
    auto it = receiver->handedOut.find(video->p_data);
    if (it == receiver->handedOut.end()) {
        qCWarning(lcStandin) << "a frame was returned that this receiver did not hand out";
        return;
    }
    std::unique_ptr<NDIlib_recv_instance_type::Buffer> buffer = std::move(it->second);
    receiver->handedOut.erase(it);
    // Comes before the buffer can be freed at the end of this function. Otherwise another receiver
    // could get and register the same address, and this call would remove that entry.
    Runtime::instance().noteReturned(video->p_data);
    if (receiver->pool.size() < kPoolSize)
        receiver->pool.push_back(std::move(buffer));
}

int vendrel_standin_outstanding_buffers(void)
{
    return Runtime::instance().outstandingBuffers;
}

int vendrel_standin_receiver_count(void)
{
    return Runtime::instance().receivers;
}

int64_t vendrel_standin_capture_timeouts(void)
{
    return Runtime::instance().captureTimeouts;
}

bool vendrel_standin_is_outstanding_buffer(const void *p)
{
    return p && Runtime::instance().isHandedOut(p);
}

void vendrel_standin_report_spurious_change(void)
{
    Runtime::instance().reportSpuriousChange();
}

// Affects creation only; finders and receivers that exist go on working.
void vendrel_standin_refuse(bool finders, bool receivers)
{
    Runtime &runtime = Runtime::instance();
    runtime.refusingFinders = finders;
    runtime.refusingReceivers = receivers;
}

// Returns the full length without the terminator, so a caller can tell that the name was cut. A
// name of 7 bytes with size 5 stores 4 bytes and the terminator and returns 7. A null buffer or a
// size of 0 just asks for the length.
int vendrel_standin_last_receiver_name(char *buffer, int size)
{
    Runtime &runtime = Runtime::instance();
    const QMutexLocker locker(&runtime.namesMutex);
    if (buffer && size > 0) {
        const int n = std::min<int>(size - 1, int(runtime.lastReceiverName.size()));
        std::memcpy(buffer, runtime.lastReceiverName.constData(), size_t(n));
        buffer[n] = '\0';
    }
    return int(runtime.lastReceiverName.size());
}
