#pragma once

#include <QLoggingCategory>
#include <QMap>
#include <QRecursiveMutex>
#include <QString>
#include <QWeakPointer>

#include <array>
#include <optional>

#include <libtez/messaging/message.h>
#include <libtez/messaging/messagedefinitions.h>
#include <libtez/tez_export.h>
#include <libtez/video/ndibackend.h>
#include <libtez/video/videoinput.h>

class SourceChannel;

TEZ_EXPORT Q_DECLARE_LOGGING_CATEGORY(lcNdiInput)

    /// A video input that receives one network video source with the video runtime's receiver,
    /// choosing between a primary and a secondary source. Either source may instead be a media
    /// source (a file, stream, capture device or screen, see MediaSourceUrl), played with a
    /// MediaReceiver under the same rules: its frames take the same path.
    ///
    /// Both sources are kept open and watched (SourceChannel), the one on air and the standby, so
    /// that a switch finds the other one already delivering and never lands on one known not to
    /// deliver. When the source on air stops delivering (stalled, failed, or no first frame in
    /// time) and the standby is live, the standby goes on air; while neither is live the one on air
    /// stays, and whichever delivers first is put on air. Once on air a live source stays there
    /// until it stops or the operator cuts (a command with initiateFailover). While no source
    /// delivers the fixtures get what the loss output says: nothing (they hold the last frame) or
    /// black frames at the last rate.
    ///
    /// The input's state (Event::VideoState) is published from its loop at least every 200 ms and
    /// at every change, whether frames arrive or not.
    ///
    /// The object lives in the backend thread (slots, commands); run() is the receive loop in the
    /// input's own thread. Each frame is handed on as a VideoFrame whose image wraps the runtime's
    /// buffer (no copy) through gotVideoFrame in the input's thread (see VideoInput). While anyone
    /// subscribes to Event::VideoFrame and has taken the previous one, an RGBX8888 copy of the
    /// newest frame is published for the preview, as a shared message. A buffer goes back to the
    /// runtime in whichever thread lets go of the last copy of its image, at once, even long after
    /// the loop or this object has ended.
    class TEZ_EXPORT NdiInput : public VideoInput
{
    Q_OBJECT

public:
    using SourceState = MessagePayload<MessageCatalog::Event::VideoState>::SourceState;
    using Output = MessagePayload<MessageCatalog::Event::VideoState>::Output;

    NdiInput(int index, QObject *parent = nullptr);
    /// Stops the loop and waits until it has ended; the thread is never terminated.
    ~NdiInput() override;

    /// The cleanup function of every wrapping image; slot is its capture record. Any thread.
    static void imageCleanupHandler(void *slot);

public Q_SLOTS:
    void setSource(QString source, bool primary) override;
    void serializeState() override;
    void setSourceInfo(QMap<QString, NdiBackend::SourceInfo> info);
    /// The operator's cut to the other source. Refused ("Failover ignored") when the other one is
    /// not chosen or not listed, is known not to deliver (stalled, cannot play), or has not
    /// delivered yet while the one on air is live. Any thread.
    void initiateFailover();
    /// What the fixtures get while no source delivers: HoldOutput or BlackOutput. The test
    /// pattern is not made yet, so TestPatternOutput holds too. Any thread.
    void setLossOutput(qint32 output);
    void onMessageReceived(const Message<MessageCatalog::Command::VideoInput> &message);

protected:
    void run() override;

private:
    /// The choices the loop follows, taken in one step at the start of each turn.
    struct Selection
    {
        QString primary;
        QString secondary;
        std::optional<NdiBackend::SourceInfo> primaryListed;
        std::optional<NdiBackend::SourceInfo> secondaryListed;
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

    // Shared by the backend thread and the input's thread, all guarded by m_stateMutex; it is
    // recursive because a switch publishes under it.
    mutable QRecursiveMutex m_stateMutex;
    QMap<QString, NdiBackend::SourceInfo> m_sourceInfo;
    QString m_primarySource;
    QString m_secondarySource;
    bool m_primaryActive = true;
    QString m_activeSource;
    Output m_lossOutput = Output::HoldOutput;
    // The states of the primary and the secondary as of the loop's last turn.
    std::array<SourceState, 2> m_states {SourceState::NotChosen, SourceState::NotChosen};
    // The last preview published, while any subscriber still holds it; the input's thread only.
    QWeakPointer<Message<MessageCatalog::Event::VideoFrame>> m_previewInFlight;
};
