#pragma once

#include <QObject>
#include <QPointer>
#include <QSharedPointer>
#include <QtQml/qqmlregistration.h>
#include <QVideoFrame>
#include <QVideoSink>

#include <libtez/messaging/messagedefinitions.h>
#include <libtez/messaging/publisher.h>
#include <libtez/messaging/subscriber.h>

class QJSEngine;
class QQmlEngine;

/// Behind the video preview and the source bar: hands the library's preview frames to the view's
/// sink unchanged and tells what is on the wall as the video input itself reports it, several
/// times a second whether frames arrive or not: which source is on air, its frame rate, whether
/// there is no video (and since when), and what the fixtures get meanwhile. Sends the operator's
/// cut to the other source, and the loss-output setting to the input.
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
    Q_PROPERTY(bool videoLost READ videoLost NOTIFY videoStateChanged)
    Q_PROPERTY(Output output READ output NOTIFY videoStateChanged)
    Q_PROPERTY(qint64 msSinceLastFrame READ msSinceLastFrame NOTIFY videoStateChanged)
    Q_PROPERTY(QSize frameSize READ frameSize NOTIFY frameSizeChanged)
    Q_PROPERTY(QString cutShortcut READ cutShortcut CONSTANT)
    Q_PROPERTY(QString cutShortcutText READ cutShortcutText CONSTANT)

public:
    /// What the fixtures get: the on-air source's frames, or while it delivers none the last
    /// frame held, black, or the test pattern.
    enum class Output {
        Live,
        Hold,
        Black,
        TestPattern,
    };
    Q_ENUM(Output)

    explicit StreamHandler(int streamId = 1, QObject *parent = nullptr);

    static StreamHandler *instance();

    /// Cut (not rounded) to one decimal: 59.97 gives 59.9.
    static double oneDecimal(double framesPerSecond);

    int streamId() const { return m_streamId; }
    bool isSecondary() const { return m_isSecondary; }
    /// Asks the video input to cut to the other source; its next state tells whether it did.
    void setStreamSource(bool secondary);
    QVideoSink *sink() const { return m_sink.data(); }
    void setSink(QVideoSink *sink);
    quint8 status() const { return m_status; }
    /// 0 (stopped) or 1 (started); other values are ignored.
    void setStatus(quint8 value);
    /// Of the source on air, as the input measured it over the last second.
    double fps() const { return m_fps; }
    /// The input has said that no source delivers; false before it has said anything.
    bool videoLost() const { return m_output != Output::Live; }
    Output output() const { return m_output; }
    /// Of the source on air; -1 before its first frame.
    qint64 msSinceLastFrame() const { return m_msSinceLastFrame; }
    /// Of the last frame shown, which is the size the fixtures' windows are cut from; invalid
    /// before the first.
    QSize frameSize() const { return m_frameSize; }
    /// The key sequence that cuts, in portable form, and as this platform writes it.
    static QString cutShortcut();
    static QString cutShortcutText();

Q_SIGNALS:
    void streamIdChanged();
    void streamSourceChanged();
    void sinkChanged();
    void statusChanged();
    void fpsChanged();
    void videoStateChanged();
    void frameSizeChanged();

public Q_SLOTS:
    void processVideoFrame(int streamIndex, bool isPrimary, const QVideoFrame &frame);
    void onMessageReceived(const Message<MessageCatalog::Event::StreamController> &message);
    void onFrameReceived(QSharedPointer<Message<MessageCatalog::Event::VideoFrame>> message);
    void onVideoState(const Message<MessageCatalog::Event::VideoState> &message);

public:
    /// Cuts to the other source: the switch button, the menu and the cut shortcut.
    Q_INVOKABLE void cut();
    /// Flips the flag locally, without asking the library.
    Q_INVOKABLE void toggleStreamSource();
    Q_INVOKABLE void start();
    Q_INVOKABLE void stop();

private:
    /// Tells the input what the settings say the fixtures get while no source delivers.
    void sendLossOutput();
    void showBlack();

    int m_streamId;
    bool m_isSecondary = false;
    QPointer<QVideoSink> m_sink;
    quint8 m_status = 0;
    double m_fps = 0.0;
    Output m_output = Output::Live;
    qint64 m_msSinceLastFrame = -1;
    bool m_stateSeen = false; // a state has come from the input
    QSize m_frameSize; // of the last preview frame
};

/// StreamHandler::instance() as the QML singleton "StreamHandler". A foreign type, so that the
/// engine takes the application's object (QmlSingleton) instead of making one of its own.
struct StreamHandlerSingleton
{
    Q_GADGET
    QML_FOREIGN(StreamHandler)
    QML_NAMED_ELEMENT(StreamHandler)
    QML_SINGLETON

public:
    static StreamHandler *create(QQmlEngine *, QJSEngine *engine);
};
