#include <QGuiApplication>
#include <QImage>
#include <QMutex>
#include <QMutexLocker>
#include <QPainter>
#include <QRasterWindow>
#include <QScreen>
#include <QTest>

#include <algorithm>
#include <memory>

#include <libtez/video/mediabackend.h>
#include <libtez/video/mediasourceurl.h>
#include <libtez/video/ndibackend.h>
#include <libtez/video/videoinput.h>

#include "mediatestsupport.h"
#include "videotestsupport.h"

using namespace Qt::StringLiterals;

namespace {

// Opening the capture and the first frames, with room for a loaded machine.
constexpr int kFrameWaitMs = 15000;

// A window without frame that covers its screen with one picture.
class PictureWindow : public QRasterWindow
{
public:
    explicit PictureWindow(QImage picture) : m_picture(std::move(picture)) { }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.drawImage(QPoint(0, 0), m_picture);
    }

private:
    QImage m_picture;
};

// The newest frame an input hands out in its own thread, copied.
class LastFrame
{
public:
    void attach(VideoInput *input)
    {
        QObject::connect(
                input, &VideoInput::gotVideoFrame, &m_context,
                [this](const VideoFrame &frame) {
                    const QImage copy = frame.image.copy();
                    const QMutexLocker locker(&m_mutex);
                    m_image = copy;
                },
                Qt::DirectConnection);
    }
    QImage image() const
    {
        const QMutexLocker locker(&m_mutex);
        return m_image;
    }

private:
    QObject m_context;
    mutable QMutex m_mutex;
    QImage m_image;
};

} // namespace

/// A screen as a media source on a real display: listed by the backend under its stored form,
/// and played by the input with the pixels the screen shows.
class tst_MediaScreen : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void screenReachesTheInput();
};

void tst_MediaScreen::initTestCase()
{
    // The offscreen platform has screens, but nothing on them can be captured.
    if (QGuiApplication::platformName() != u"xcb"_s)
        QSKIP(qPrintable(u"screens are captured on an X display; this run has the %1 platform"_s
                                 .arg(QGuiApplication::platformName())));
}

void tst_MediaScreen::screenReachesTheInput()
{
    QScreen *screen = QGuiApplication::primaryScreen();
    QVERIFY(screen);
    const QString source = MediaSourceUrl::fromScreen(screen->name());
    {
        MediaBackend backend;
        const QList<SourceEntry> listed = backend.mediaSources();
        QVERIFY2(std::any_of(listed.cbegin(), listed.cend(),
                             [&source](const SourceEntry &entry) { return entry.first == source; }),
                 qPrintable(source));
    }

    const QSize size = screen->geometry().size() * screen->devicePixelRatio();
    const QImage expected = MediaTest::pattern('a', size.width(), size.height());
    PictureWindow window(expected);
    window.setFlags(Qt::Window | Qt::FramelessWindowHint);
    window.setGeometry(screen->geometry());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    VideoTest::StandinConfig config;
    config.write({});
    VideoTest::EventRecorder events;
    // Before the input, so that the input's loop has ended before the recorder goes.
    LastFrame frames;
    NdiBackend backend;
    std::unique_ptr<VideoInput> input(backend.createInput(0));
    QVERIFY(input);
    input->setParent(nullptr);
    frames.attach(input.get());
    input->setSource(source, true);
    input->start();

    // The capture converts the display's 24-bit pixels into the input's 32-bit ones: nothing
    // is lost on the way, so every pixel is pattern a's.
    const auto reason = [&events] {
        QString text;
        for (const auto &event : std::as_const(events.backendEvents)) {
            for (const SourceEntry &status : event.payload.sourceInfos)
                text += status.first + u": "_s + status.second + u'\n';
        }
        return text;
    };
    QTRY_VERIFY2_WITH_TIMEOUT(!frames.image().isNull(), qPrintable(reason()), kFrameWaitMs);
    QCOMPARE(frames.image().size(), size);
    QTRY_COMPARE_WITH_TIMEOUT(MediaTest::difference(frames.image(), expected).maximum, 0,
                              kFrameWaitMs);
}

QTEST_MAIN(tst_MediaScreen)
#include "tst_mediascreen.moc"
