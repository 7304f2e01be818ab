/*
 * Plays a file, stream, camera or screen through Qt Multimedia and hands out its frames as ARGB32
 * images. MediaReceiver starts a thread in which MediaPlayback opens the source; the video sink
 * puts frames into the shared MediaFrameMailbox, and capture() takes them out, converts them and
 * returns them in images from a small pool. The mailbox is where the threads meet, and it holds
 * just the newest frame. The first failure is final: it is stored in the mailbox and published
 * once, and no frame leaves the mailbox after it.
 */
#include "mediareceiver.h"

#include <QCamera>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QMutexLocker>
#include <QScreen>
#include <QScreenCapture>
#include <QThread>
#include <QVideoSink>

#include <algorithm>
#include <utility>

#include <libtez/messaging/messagedefinitions.h>
#include <libtez/video/mediaframeconverter.h>
#include <libtez/video/mediareceiver_p.h>
#include <libtez/video/mediasourceurl.h>

using namespace Qt::StringLiterals;
using namespace MessageCatalog;

Q_LOGGING_CATEGORY(lcMediaInput, "libtez.mediainput")

namespace {

// Frames handed out and still held downstream (stream, fixture jobs) before the pool makes
// a new image rather than wait for one to come back.
constexpr size_t kPoolSize = 4;

} // namespace

// ---------------------------------------------------------------------------------------------
// MediaFrameMailbox

void MediaFrameMailbox::put(const QVideoFrame &frame)
{
    if (!frame.isValid())
        return;
    const QMutexLocker locker(&m_mutex);
    // One still on its way when the source failed stays out: a failed source gives nothing.
    if (m_failed)
        return;
    // There is one slot, so a frame not yet taken is replaced: after two calls, take() returns the
    // second. A slow reader skips frames instead of falling behind.
    m_frame = frame;
    m_fresh = true;
    m_changed.wakeAll();
}

// Returns true for the first failure only, which lets MediaPlayback::fail() report once. The first
// reason is kept and later ones are dropped.
bool MediaFrameMailbox::fail(const QString &reason)
{
    const QMutexLocker locker(&m_mutex);
    if (m_failed)
        return false;
    m_failed = true;
    m_error = reason;
    // Lets go of a frame that was not taken yet, so its buffer is not held for a source that has
    // ended.
    m_frame = QVideoFrame();
    m_fresh = false;
    m_changed.wakeAll();
    return true;
}

std::optional<QVideoFrame> MediaFrameMailbox::take(int timeoutMs)
{
    QMutexLocker locker(&m_mutex);
    // Also once the source has failed: the input's loop then keeps its pace, and its count of
    // empty captures toward a stall, rather than spinning on a source that gives nothing.
    if (!m_fresh)
        m_changed.wait(&m_mutex, QDeadlineTimer(timeoutMs));
    // The wait releases the mutex while it sleeps and ends on a new frame, a failure or the
    // timeout, so the flags decide here, not the fact of waking.
    if (!m_fresh || m_failed)
        return std::nullopt;
    m_fresh = false;
    // Handed over, not kept: the decoder's buffer goes back as soon as it is converted.
    return std::exchange(m_frame, QVideoFrame());
}

bool MediaFrameMailbox::hasFailed() const
{
    const QMutexLocker locker(&m_mutex);
    return m_failed;
}

// Copied under the lock, as fail() may be writing the text in another thread. Callers get the
// first failure's reason.
QString MediaFrameMailbox::errorString() const
{
    const QMutexLocker locker(&m_mutex);
    return m_error;
}

// ---------------------------------------------------------------------------------------------
// MediaPlayback

MediaPlayback::MediaPlayback(QString source, std::shared_ptr<MediaFrameMailbox> mailbox)
    : m_source(std::move(source)), m_mailbox(std::move(mailbox))
{
}

// Runs in the receiver's thread once that has started, so the sink, player and capture objects
// made from here on belong to it and use its event loop.
void MediaPlayback::open()
{
    Q_ASSERT(thread() == QThread::currentThread());
    // The lambda connected below holds its own reference to the mailbox, so a frame that arrives
    // late from the decoder still finds it alive.
    m_sink = new QVideoSink(this);
    // Direct: the sink reports in the decoder's thread, and the mailbox is thread-safe.
    connect(m_sink, &QVideoSink::videoFrameChanged, m_sink,
            [mailbox = m_mailbox](const QVideoFrame &frame) { mailbox->put(frame); },
            Qt::DirectConnection);

    switch (MediaSourceUrl::parse(m_source).kind()) {
    case MediaSourceUrl::Kind::File:
    case MediaSourceUrl::Kind::Stream:
        openPlayer();
        break;
    case MediaSourceUrl::Kind::Camera:
        openCamera();
        break;
    case MediaSourceUrl::Kind::Screen:
        openScreen();
        break;
    case MediaSourceUrl::Kind::None:
        fail(u"not a media source"_s);
        break;
    }
}

void MediaPlayback::openPlayer()
{
    const MediaSourceUrl source = MediaSourceUrl::parse(m_source);
    const bool isFile = source.kind() == MediaSourceUrl::Kind::File;
    if (isFile) {
        // Checked before the player is created, so that a missing or unreadable file gets a plain
        // reason.
        const QFileInfo file(source.url().toLocalFile());
        if (!file.exists()) {
            fail(u"the file does not exist"_s);
            return;
        }
        if (!file.isFile() || !file.isReadable()) {
            fail(u"the file cannot be read"_s);
            return;
        }
    }
    m_player = new QMediaPlayer(this);
    m_player->setVideoSink(m_sink);
    if (isFile)
        m_player->setLoops(QMediaPlayer::Infinite);
    // Both handlers are connected before setSource(), so that an error or status raised while
    // loading is not missed.
    connect(m_player, &QMediaPlayer::errorOccurred, this,
            [this](QMediaPlayer::Error, const QString &text) {
                fail(text.isEmpty() ? u"the player reported an error"_s : text);
            });
    connect(m_player, &QMediaPlayer::mediaStatusChanged, this,
            [this, isFile](QMediaPlayer::MediaStatus status) {
                switch (status) {
                case QMediaPlayer::InvalidMedia:
                    fail(m_player->errorString().isEmpty() ? u"not a playable media source"_s
                                                           : m_player->errorString());
                    break;
                case QMediaPlayer::LoadedMedia:
                    // Media with sound alone would play on without ever filling the mailbox, so it
                    // counts as a failure.
                    if (!m_player->hasVideo())
                        fail(u"it has no video"_s);
                    break;
                case QMediaPlayer::EndOfMedia:
                    // Files loop; a stream that ends is gone.
                    if (!isFile)
                        fail(u"the stream ended"_s);
                    break;
                default:
                    break;
                }
            });
    m_player->setSource(source.url());
    m_player->play();
}

void MediaPlayback::openCamera()
{
    const QByteArray id = MediaSourceUrl::parse(m_source).name().toUtf8();
    const QList<QCameraDevice> devices = QMediaDevices::videoInputs();
    // Ids are compared as UTF-8 bytes. The device has to be present at this moment, because the
    // list is read once, when the source is opened.
    const auto device = std::find_if(devices.cbegin(), devices.cend(),
                                     [&id](const QCameraDevice &d) { return d.id() == id; });
    if (device == devices.cend()) {
        fail(u"no such capture device"_s);
        return;
    }
    m_session = new QMediaCaptureSession(this);
    m_camera = new QCamera(*device, this);
    connect(m_camera, &QCamera::errorOccurred, this,
            [this](QCamera::Error, const QString &text) {
                fail(text.isEmpty() ? u"the capture device reported an error"_s : text);
            });
    m_session->setCamera(m_camera);
    m_session->setVideoSink(m_sink);
    m_camera->start();
}

void MediaPlayback::openScreen()
{
    // QGuiApplication::screens() needs a GUI application; a program that runs on QCoreApplication
    // alone gets a failure with a reason instead.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        fail(u"screens can be captured only by a program with a display"_s);
        return;
    }
    const QString name = MediaSourceUrl::parse(m_source).name();
    const QList<QScreen *> screens = QGuiApplication::screens();
    const auto screen = std::find_if(screens.cbegin(), screens.cend(),
                                     [&name](const QScreen *s) { return s->name() == name; });
    if (screen == screens.cend()) {
        fail(u"no such screen"_s);
        return;
    }
    m_session = new QMediaCaptureSession(this);
    m_screenCapture = new QScreenCapture(this);
    connect(m_screenCapture, &QScreenCapture::errorOccurred, this,
            [this](QScreenCapture::Error, const QString &text) {
                fail(text.isEmpty() ? u"screen capture is not permitted"_s : text);
            });
    m_screenCapture->setScreen(*screen);
    m_session->setScreenCapture(m_screenCapture);
    m_session->setVideoSink(m_sink);
    m_screenCapture->start();
}

void MediaPlayback::fail(const QString &reason)
{
    // Later calls end here. That includes calls from signals that the stop() calls below may
    // cause, so they cannot publish a second status.
    if (!m_mailbox->fail(reason))
        return;
    qCWarning(lcMediaInput).noquote() << "cannot play media source" << m_source << ":" << reason;
    // The source's status for the application: an entry with the reason, no new sources.
    Message<Event::VideoBackend> status;
    status.header.action = qint32(Action::Apply);
    status.payload.sourceInfos.append({ m_source, reason });
    publish(status);
    // A failure can come before a player, camera or screen capture exists, as with a missing file,
    // so each pointer is tested.
    if (m_player)
        m_player->stop();
    if (m_camera)
        m_camera->stop();
    if (m_screenCapture)
        m_screenCapture->stop();
}

// ---------------------------------------------------------------------------------------------
// MediaReceiver

MediaReceiver::MediaReceiver(const QString &source)
    : m_source(source)
    , m_mailbox(std::make_shared<MediaFrameMailbox>())
    , m_thread(std::make_unique<QThread>())
    , m_playback(new MediaPlayback(source, m_mailbox)) // deleted when the thread finishes
{
    m_thread->setObjectName(u"MediaReceiver (0x%1)"_s.arg(quintptr(this), 0, 16));
    // moveToThread() requires an object without a parent, which is why the playback is created
    // with none. The move comes before the start so that open() runs in the new thread.
    m_playback->moveToThread(m_thread.get());
    QObject::connect(m_thread.get(), &QThread::started, m_playback, &MediaPlayback::open);
    QObject::connect(m_thread.get(), &QThread::finished, m_playback, &QObject::deleteLater);
    // Started last, since the started signal could otherwise fire before open() is connected to
    // it.
    m_thread->start(QThread::InheritPriority);
}

MediaReceiver::~MediaReceiver()
{
    // quit() ends the event loop and wait() blocks until the thread is done. Both must come before
    // the members go, because destroying a QThread that still runs is a fatal error in Qt.
    m_thread->quit();
    m_thread->wait();
}

// Waits up to timeoutMs for a frame. An empty result means a timeout, a failed source or a frame
// that cannot be converted; hasFailed() tells the failed source from the others.
std::optional<MediaReceiver::Frame> MediaReceiver::capture(int timeoutMs)
{
    const std::optional<QVideoFrame> frame = m_mailbox->take(timeoutMs);
    if (!frame)
        return std::nullopt;
    if (!MediaFrameConverter::supports(frame->pixelFormat())) {
        // exchange() sets the flag and returns its old value, so the warning appears once per
        // receiver and not for every frame.
        if (!std::exchange(m_formatWarned, true))
            qCWarning(lcMediaInput) << "media source" << m_source << "delivers frames of format"
                                    << frame->pixelFormat() << ", which cannot be converted";
        return std::nullopt;
    }
    QImage *image = freeImage(frame->size());
    if (!MediaFrameConverter::convert(*frame, *image))
        return std::nullopt;
    m_delivered = true;
    const qint64 startUs = frame->startTime();
    // The returned image shares its pixels with the pool's, which marks that entry as in use until
    // the holder lets go. startTime() counts microseconds, and the result is in units of 100 ns:
    // 40000 becomes 400000. An unset time is negative and becomes 0.
    return Frame { *image, startUs > 0 ? startUs * 10 : 0 };
}

bool MediaReceiver::hasFailed() const
{
    return m_mailbox->hasFailed();
}

QString MediaReceiver::errorString() const
{
    return m_mailbox->errorString();
}

// The result points into m_pool, and the next call may move or replace entries, so it has to be
// used before then.
QImage *MediaReceiver::freeImage(QSize size)
{
    for (QImage &image : m_pool) {
        // isDetached() holds when nobody outside the pool shares the pixels, so they can be
        // overwritten without changing a frame already handed out.
        if (image.size() == size && image.isDetached())
            return &image;
    }
    if (m_pool.size() < kPoolSize) {
        m_pool.emplace_back(size, QImage::Format_ARGB32);
        return &m_pool.back();
    }
    // Every image is still held: the oldest holder keeps its copy, the pool takes a new one.
    std::rotate(m_pool.begin(), m_pool.begin() + 1, m_pool.end());
    // The assignment drops only the pool's reference. Images of another size leave this way too:
    // after a change of frame size in a full pool, the old ones are pushed out one by one whenever
    // no free image fits.
    m_pool.back() = QImage(size, QImage::Format_ARGB32);
    return &m_pool.back();
}
