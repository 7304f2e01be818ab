#pragma once

#include <QLoggingCategory>
#include <QMap>
#include <QRecursiveMutex>
#include <QString>
#include <QThread>
#include <QVideoFrame>
#include <QWeakPointer>

#include <array>
#include <atomic>
#include <optional>

#include <libtez/messaging/message.h>
#include <libtez/messaging/messagecatalog.h>
#include <libtez/messaging/messagedefinitions.h>
#include <libtez/messaging/publisher.h>
#include <libtez/messaging/subscriber.h>
#include <libtez/tez_export.h>
#include <libtez/video/ndisourceinfo.h>
#include <libtez/video/videoframe.h>

class SourceChannel;

/// The input's category, "libtez.ndiinput" (the name users filter on), also for the lines of
/// its receivers and sources.
TEZ_EXPORT Q_DECLARE_LOGGING_CATEGORY(lcVideoInput)

/// A video input: a thread whose loop takes the frames of one source at a time, choosing
/// between a primary and a secondary source. Each source is played by a frame receiver of its
/// kind (SourceChannel): a network video runtime source by an NdiReceiver, a media source (a
/// file, stream, capture device or screen, see MediaSourceUrl) by a MediaReceiver. Media sources
/// need nothing of the runtime: they play when it cannot make a receiver or lists nothing.
///
/// Both sources are kept open and watched, the one on air and the standby, so that a switch
/// finds the other one already delivering and never lands on one known not to deliver. When the
/// source on air stops delivering (stalled, failed, or no first frame in time) and the standby
/// is live, the standby goes on air; while neither is live the one on air stays, and whichever
/// delivers first is put on air. Once on air a live source stays there until it stops or the
/// operator cuts (a command with initiateFailover). One exception: a secondary that went on air
/// while no primary was chosen (as when the two choices arrive one after the other at start)
/// hands over to the primary chosen afterwards as soon as that one is live. While no source delivers the fixtures get
/// what the loss output says (output()): nothing (they hold the last frame), black frames at the
/// last rate, or nothing from here while the stream's own clock sends the global test pattern.
///
/// The input's state (Event::VideoState) is published from its loop at least every 200 ms and
/// at every change, whether frames arrive or not.
///
/// The object lives in the backend thread (slots, commands); run() is the receive loop in the
/// input's own thread, started by the owner. Frames: gotVideoFrame is emitted in the input's
/// own thread for every frame, as a VideoFrame whose image may wrap the runtime's buffer (no
/// copy). A consumer that lives in that thread (the stream moved to it) or connects with
/// Qt::DirectConnection gets the frame right there, before the input takes the next one; such a
/// receiver must not block for long and must not call back into the input's backend-thread
/// slots directly. While anyone subscribes to Event::VideoFrame and has taken the previous one,
/// the newest frame is published for the preview as a shared message, handed over as it is
/// (BGRX, no conversion).
class TEZ_EXPORT VideoInput : public QThread,
                              public Publisher<MessageCatalog::Event>,
                              public Subscriber<MessageCatalog::Command>
{
    Q_OBJECT

public:
    using SourceState = MessagePayload<MessageCatalog::Event::VideoState>::SourceState;
    using Output = MessagePayload<MessageCatalog::Event::VideoState>::Output;

    explicit VideoInput(int index, QObject *parent = nullptr);
    /// Stops the loop and waits until it has ended; the thread is never terminated.
    ~VideoInput() override;

    [[nodiscard]] int inputIndex() const { return m_inputIndex; }
    /// Safe from any thread.
    [[nodiscard]] bool isConnected() const { return m_connected.load(); }
    /// What the fixtures are given now: LiveOutput while the source on air delivers, else the
    /// loss output. Safe from any thread.
    [[nodiscard]] Output output() const { return m_output.load(std::memory_order_relaxed); }

Q_SIGNALS:
    /// Emitted in the input's own thread, once per frame (see the class comment).
    void gotVideoFrame(VideoFrame frame);
    void connectionChanged(int inputIndex, bool connected);

public Q_SLOTS:
    /// Selects the name of the primary (primary true) or secondary source.
    void setSource(QString source, bool primary);
    /// Publishes Event::VideoInput.
    void serializeState();
    /// The runtime's table of sources, by name.
    void setSourceInfo(QMap<QString, NdiSourceInfo> info);
    /// The operator's cut to the other source. Refused ("Failover ignored") when the other one is
    /// not chosen or not listed, is known not to deliver (stalled, cannot play), or has not
    /// delivered yet while the one on air is live. Any thread.
    void initiateFailover();
    /// What the fixtures get while no source delivers: HoldOutput, BlackOutput or
    /// TestPatternOutput; anything else holds. Any thread.
    void setLossOutput(qint32 output);
    /// Stores connected and emits connectionChanged when it differs; safe from any thread,
    /// the test and the store are one step.
    void setConnectionState(bool connected);
    void onMessageReceived(const Message<MessageCatalog::Command::VideoInput> &message);

protected:
    void run() override;

private:
    /// The choices the loop follows, taken in one step at the start of each turn.
    struct Selection
    {
        QString primary;
        QString secondary;
        std::optional<NdiSourceInfo> primaryListed;
        std::optional<NdiSourceInfo> secondaryListed;
        bool anyListed = false;
        bool primaryActive = true;
        Output lossOutput = Output::HoldOutput;
    };

    [[nodiscard]] Selection selection() const;
    /// Puts the primary (or the secondary) on air; with m_stateMutex held.
    void switchOnAir(bool primary);
    /// After a turn: the states for the operator's cuts, and the switch to a live standby when
    /// the source on air has stopped delivering. The loop's thread.
    void followStates(
        const SourceChannel &primary, const SourceChannel &secondary, bool primaryWasActive);
    /// Hands a frame of the source on air to the streams and the preview. The loop's thread.
    void deliver(const QImage &image, qint64 timestamp, bool primaryActive);
    void publishPreview(const QImage &image, bool primaryActive);

    const int m_inputIndex;
    std::atomic<bool> m_connected = false;
    std::atomic<Output> m_output = Output::LiveOutput;

    // Shared by the backend thread and the input's thread, all guarded by m_stateMutex; it is
    // recursive because a switch publishes under it.
    mutable QRecursiveMutex m_stateMutex;
    QMap<QString, NdiSourceInfo> m_sourceInfo;
    QString m_primarySource;
    QString m_secondarySource;
    bool m_primaryActive = true;
    // The secondary is on air only because no primary was chosen when it went there; the first
    // primary chosen since takes over once it is live.
    bool m_awaitingPrimary = false;
    QString m_activeSource;
    Output m_lossOutput = Output::HoldOutput;
    // The states of the primary and the secondary as of the loop's last turn.
    std::array<SourceState, 2> m_states {SourceState::NotChosen, SourceState::NotChosen};
    // The last preview published, while any subscriber still holds it; the input's thread only.
    QWeakPointer<Message<MessageCatalog::Event::VideoFrame>> m_previewInFlight;
};
