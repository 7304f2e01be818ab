#include "mediareceiver.h"

#include <QCamera>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QMutexLocker>
#include <QScreen>
#include <QScreenCapture>
#include <QThread>
#include <QTimer>
#include <QVideoSink>

#include <algorithm>
#include <utility>

#include <libtez/video/mediaframeconverter.h>
#include <libtez/video/mediareceiver_p.h>
#include <libtez/video/mediasourceurl.h>
#include <libtez/video/streamprobe.h>

using namespace Qt::StringLiterals;

Q_LOGGING_CATEGORY(lcMediaInput, "libtez.mediainput")

namespace {

// Frames handed out and still held downstream (stream, fixture jobs) before the pool makes
// a new image rather than wait for one to come back.
constexpr size_t kPoolSize = 4;
// How long a stream's server has to take the probe's connection: well inside the time a
// standby has to show that it cannot play.
constexpr int kProbeTimeoutMs = 4000;
// A file that has loaded has this long for its first frame.
constexpr int kFirstFrameMs = 3000;
// The first frame after a seek to the start may be this much later than the file's first (less
// than a frame at 50 fps) and still count as the start.
constexpr qint64 kSeekToleranceUs = 20000;

/// True for an MPEG transport stream: sync bytes 188 bytes apart, or 192 apart after the four
/// bytes of time code of the Blu-ray form.
bool isTransportStream(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = file.read(3 * 192 + 4);
    const auto syncedEvery = [&head](qsizetype first, qsizetype packet) {
        for (qsizetype at = first; at < first + 3 * packet; at += packet) {
            if (at >= head.size() || head.at(at) != 0x47)
                return false;
        }
        return true;
    };
    return syncedEvery(0, 188) || syncedEvery(4, 192);
}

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
    if (m_startTolerance) {
        if (frame.startTime() > m_earliestStartTime + *m_startTolerance)
            return;
        m_startTolerance.reset();
    }
    m_frame = frame;
    m_fresh = true;
    ++m_framesPut;
    if (m_earliestStartTime < 0
        || (frame.startTime() >= 0 && frame.startTime() < m_earliestStartTime))
        m_earliestStartTime = frame.startTime();
    m_changed.wakeAll();
}

bool MediaFrameMailbox::fail(const QString &reason)
{
    const QMutexLocker locker(&m_mutex);
    if (m_failed)
        return false;
    m_failed = true;
    m_error = reason;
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
    if (!m_fresh && timeoutMs > 0)
        m_changed.wait(&m_mutex, QDeadlineTimer(timeoutMs));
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

QString MediaFrameMailbox::errorString() const
{
    const QMutexLocker locker(&m_mutex);
    return m_error;
}

quint64 MediaFrameMailbox::framesPut() const
{
    const QMutexLocker locker(&m_mutex);
    return m_framesPut;
}

qint64 MediaFrameMailbox::earliestStartTime() const
{
    const QMutexLocker locker(&m_mutex);
    return m_earliestStartTime;
}

void MediaFrameMailbox::expectStart(qint64 toleranceUs)
{
    const QMutexLocker locker(&m_mutex);
    m_startTolerance = toleranceUs;
}

// ---------------------------------------------------------------------------------------------
// MediaPlayback

MediaPlayback::MediaPlayback(QString source, std::shared_ptr<MediaFrameMailbox> mailbox)
    : m_source(std::move(source)), m_mailbox(std::move(mailbox))
{
}

void MediaPlayback::open()
{
    Q_ASSERT(thread() == QThread::currentThread());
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
        const QFileInfo file(source.url().toLocalFile());
        if (!file.exists()) {
            fail(u"the file does not exist"_s);
            return;
        }
        if (!file.isFile() || !file.isReadable()) {
            fail(u"the file cannot be read"_s);
            return;
        }
        // A seek back to the start of a transport stream lands on a later key frame, which
        // shows only once the player's clock gets there: such a file is opened again instead.
        m_reopenToLoop = isTransportStream(file.absoluteFilePath());
    } else if (StreamProbe::applies(source.url())) {
        // The player says only "Could not open file" when the server cannot be reached.
        QThread *self = QThread::currentThread();
        const QString refusal = StreamProbe::connect(
            source.url(), kProbeTimeoutMs, [self] { return self->isInterruptionRequested(); });
        if (self->isInterruptionRequested())
            return;
        if (!refusal.isEmpty()) {
            fail(refusal);
            return;
        }
    }
    m_player = new QMediaPlayer(this);
    m_player->setVideoSink(m_sink);
    connect(m_player, &QMediaPlayer::errorOccurred, this,
        [this, isFile](QMediaPlayer::Error, const QString &text) {
            // A stream that could not be opened gets the player's words for a file.
            if (!isFile && !m_loaded)
                fail(u"the stream could not be opened"_s);
            else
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
                if (!std::exchange(m_loaded, true) && isFile)
                    watchFirstFrame();
                if (!m_player->hasVideo())
                    fail(u"it has no video"_s);
                break;
            case QMediaPlayer::EndOfMedia:
                // Files loop; a stream that ends is gone.
                if (isFile)
                    restartFile();
                else
                    fail(u"the stream ended"_s);
                break;
            default:
                break;
            }
        });
    m_player->setSource(source.url());
    m_player->play();
}

void MediaPlayback::watchFirstFrame()
{
    // A file cut short can load and then play nothing, without an error or an end.
    QTimer::singleShot(kFirstFrameMs, this, [this] {
        if (m_mailbox->framesPut() == 0)
            fail(u"the file has no frame that can be played"_s);
    });
}

void MediaPlayback::restartFile()
{
    const quint64 frames = m_mailbox->framesPut();
    if (frames == 0) {
        fail(u"the file has no frame that can be played"_s);
        return;
    }
    // The last restart brought no frame before this end.
    if (m_framesAtRestart == frames) {
        if (m_reopenToLoop) {
            fail(u"the file cannot be played again from its start"_s);
            return;
        }
        m_reopenToLoop = true;
    }
    m_framesAtRestart = frames;
    if (m_reopenToLoop) {
        reopenFile();
        return;
    }
    // The first frame after the seek tells whether it went back to the start: some containers
    // land on a later key frame instead. The mailbox keeps such frames out meanwhile.
    m_mailbox->expectStart(kSeekToleranceUs);
    QObject::disconnect(m_seekCheck);
    m_seekCheck
        = connect(m_sink, &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame &frame) {
              if (!frame.isValid())
                  return;
              QObject::disconnect(m_seekCheck);
              if (frame.startTime() > m_mailbox->earliestStartTime() + kSeekToleranceUs) {
                  m_reopenToLoop = true;
                  reopenFile();
              }
          });
    m_player->setPosition(0);
    m_player->play();
}

void MediaPlayback::reopenFile()
{
    const QUrl url = m_player->source();
    m_player->setSource(QUrl());
    m_player->setSource(url);
    m_player->play();
}

void MediaPlayback::openCamera()
{
    const QByteArray id = MediaSourceUrl::parse(m_source).name().toUtf8();
    const QList<QCameraDevice> devices = QMediaDevices::videoInputs();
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
    if (!m_mailbox->fail(reason))
        return;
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
    m_playback->moveToThread(m_thread.get());
    QObject::connect(m_thread.get(), &QThread::started, m_playback, &MediaPlayback::open);
    QObject::connect(m_thread.get(), &QThread::finished, m_playback, &QObject::deleteLater);
    m_thread->start(QThread::InheritPriority);
}

MediaReceiver::~MediaReceiver()
{
    // Ends a probe of the stream's server too.
    m_thread->requestInterruption();
    m_thread->quit();
    m_thread->wait();
}

std::optional<FrameReceiver::Frame> MediaReceiver::capture(int timeoutMs)
{
    const std::optional<QVideoFrame> frame = m_mailbox->take(timeoutMs);
    if (!frame || !convertible(*frame))
        return std::nullopt;
    QImage *image = freeImage(frame->size());
    if (!MediaFrameConverter::convert(*frame, *image))
        return std::nullopt;
    m_delivered = true;
    const qint64 startUs = frame->startTime();
    return Frame { *image, startUs > 0 ? startUs * 10 : 0 };
}

bool MediaReceiver::skip()
{
    const std::optional<QVideoFrame> frame = m_mailbox->take(0);
    if (!frame || !convertible(*frame))
        return false;
    m_delivered = true;
    return true;
}

bool MediaReceiver::convertible(const QVideoFrame &frame)
{
    if (MediaFrameConverter::supports(frame.pixelFormat()))
        return true;
    if (!std::exchange(m_formatWarned, true))
        qCWarning(lcMediaInput) << "media source" << m_source << "delivers frames of format"
                                << frame.pixelFormat() << ", which cannot be converted";
    return false;
}

bool MediaReceiver::hasFailed() const
{
    return m_mailbox->hasFailed();
}

QString MediaReceiver::errorString() const
{
    return m_mailbox->errorString();
}

QString MediaReceiver::failure() const
{
    return hasFailed() ? errorString() : QString();
}

QImage *MediaReceiver::freeImage(QSize size)
{
    for (QImage &image : m_pool) {
        if (image.size() == size && image.isDetached())
            return &image;
    }
    if (m_pool.size() < kPoolSize) {
        m_pool.emplace_back(size, QImage::Format_ARGB32);
        return &m_pool.back();
    }
    // Every image is still held: the oldest holder keeps its copy, the pool takes a new one.
    std::rotate(m_pool.begin(), m_pool.begin() + 1, m_pool.end());
    m_pool.back() = QImage(size, QImage::Format_ARGB32);
    return &m_pool.back();
}
