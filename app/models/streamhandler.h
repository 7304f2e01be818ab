#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QSharedPointer>
#include <QVideoFrame>
#include <QVideoSink>

#include <libtez/messaging/messagedefinitions.h>
#include <libtez/messaging/publisher.h>
#include <libtez/messaging/subscriber.h>

/// Behind the video preview: hands the library's preview frames to the view's sink unchanged,
/// measures the frame rate over windows of at least one second, mirrors which input and which
/// source (primary or secondary) the frames come from, and sends the request to switch source.
///
/// One per process (instance()); lives in the main thread, where the bus delivers its events.
class StreamHandler : public QObject,
                      public Publisher<MessageCatalog::Command>,
                      public Subscriber<MessageCatalog::Event>
{
    Q_OBJECT
    Q_PROPERTY(int streamId READ streamId NOTIFY streamIdChanged)
    Q_PROPERTY(bool isSecondary READ isSecondary WRITE setStreamSource NOTIFY streamSourceChanged)
    Q_PROPERTY(QVideoSink *sink READ sink WRITE setSink NOTIFY sinkChanged)
    Q_PROPERTY(quint8 status READ status WRITE setStatus NOTIFY statusChanged)
    Q_PROPERTY(double fps READ fps NOTIFY fpsChanged)

public:
    static constexpr qint64 kRateWindowMs = 1000;

    explicit StreamHandler(int streamId = 1, QObject *parent = nullptr);

    static StreamHandler *instance();

    /// frames per second over elapsedMs, cut (not rounded) to one decimal: 59.97 gives 59.9.
    static double frameRate(quint32 frames, qint64 elapsedMs);

    int streamId() const { return m_streamId; }
    bool isSecondary() const { return m_isSecondary; }
    /// Asks the video input to fail over to the other source; the next frame tells whether it
    /// did.
    void setStreamSource(bool secondary);
    QVideoSink *sink() const { return m_sink.data(); }
    void setSink(QVideoSink *sink);
    quint8 status() const { return m_status; }
    /// 0 (stopped) or 1 (started); other values are ignored.
    void setStatus(quint8 value);
    double fps() const { return m_fps; }

Q_SIGNALS:
    void streamIdChanged();
    void streamSourceChanged();
    void sinkChanged();
    void statusChanged();
    void fpsChanged();

public Q_SLOTS:
    void processVideoFrame(int streamIndex, bool isPrimary, const QVideoFrame &frame);
    void onMessageReceived(const Message<MessageCatalog::Event::StreamController> &message);
    void onFrameReceived(QSharedPointer<Message<MessageCatalog::Event::VideoFrame>> message);

public:
    /// Flips the flag locally, without asking the library.
    Q_INVOKABLE void toggleStreamSource();
    Q_INVOKABLE void start();
    Q_INVOKABLE void stop();

private:
    int m_streamId;
    bool m_isSecondary = false;
    QPointer<QVideoSink> m_sink;
    quint8 m_status = 0;
    double m_fps = 0.0;
    quint32 m_frameCount = 0;
    QElapsedTimer m_rateTimer;
};
