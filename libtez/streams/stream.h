#pragma once

#include <QLoggingCategory>
#include <QMutex>
#include <QObject>

#include <atomic>
#include <chrono>
#include <memory>

#include <libtez/messaging/messagedefinitions.h>
#include <libtez/messaging/publisher.h>
#include <libtez/messaging/subscriber.h>
#include <libtez/output/framejobpool.h>
#include <libtez/output/outputframe.h>
#include <libtez/tez_export.h>
#include <libtez/video/videoframe.h>

class FrameConsumer;
class OutputControl;
class OwnClock;
class QTimer;
class VideoInput;

TEZ_EXPORT Q_DECLARE_LOGGING_CATEGORY(lcStream)

/// Carries the frames of one video input to its frame consumer (the fixture pool) while running:
/// for every frame it lets the consumer convert and send the fixtures' windows on the stream's
/// job pool and in this thread, waits for all of them and then announces the frame as sent
/// (videoFrameProcessed). Each frame
/// goes with the output controls as they are at that moment (an OutputFrame).
///
/// Freeze: the first frame after freeze was set is kept (copied, so the video runtime gets its
/// buffer back) and handed over in place of every live frame until freeze ends. The fixtures
/// cut it afresh each time, so a fixture moved while frozen shows its new window of the frozen
/// picture.
///
/// Without video: when no frame has come for kOwnClockAfter while the output controls have
/// something to show without a picture (blackout, test patterns, identify, mute, a frozen
/// picture), the stream's own clock sends at 30 fps instead, without a picture (or with the
/// frozen one), and reports ownClockChanged. The first frame that comes takes over at once.
/// While the input says that no source delivers and its loss output is the test pattern, the
/// own clock's frames carry kLossPattern as the global test pattern (where the output controls
/// set none), so the clock runs for it too.
/// One mutex keeps the two from sending at the same time: a frame waits at most for the tick
/// under way, and a tick that finds a frame under way is left out, so no fixture gets a frame
/// and a tick at once, and the clock never runs while frames come.
///
/// Lives in its input's thread, where frames arrive by direct call, and deletes itself when that
/// thread finishes. start() and stop() arrive queued from the stream controller. The ticks run
/// in the own clock's thread.
class TEZ_EXPORT Stream : public QObject,
                          public Subscriber<MessageCatalog::Command>,
                          public Publisher<MessageCatalog::Event>
{
    Q_OBJECT

public:
    /// Frames further apart than this count as none: the own clock's three periods, longer
    /// than a frame of any video rate in use.
    static constexpr std::chrono::milliseconds kOwnClockAfter { 100 };
    /// What the fixtures show while no source delivers and the loss output is the test pattern:
    /// dim, and unmistakably not a picture.
    static constexpr TestPattern::Kind kLossPattern = TestPattern::Kind::Grid;

    /// Moves itself to input's thread; created without parent, it deletes itself. consumer and
    /// output (may be null: everything plain) must outlive the stream.
    Stream(VideoInput *input, FrameConsumer *consumer, const OutputControl *output = nullptr);
    ~Stream() override;

    [[nodiscard]] bool isRunning() const { return m_running.load(); }

Q_SIGNALS:
    void videoFrameProcessed(int streamIndex);
    /// The own clock took over (running) or handed back; from whichever thread changed it.
    void ownClockChanged(int streamIndex, bool running);

public Q_SLOTS:
    void start();
    void stop();
    void updateVideoFrame(VideoFrame frame);
    void serializeState();
    void onMessageReceived(const Message<MessageCatalog::Command::Stream> &message);

private:
    // The own clock's tick, in its thread; returns when the next is wanted.
    std::chrono::steady_clock::time_point tick();
    // When frames would count as none, going by the last one. Any thread.
    [[nodiscard]] std::chrono::steady_clock::time_point framesMissedAt() const;
    // Sends one frame (or none: a null image) with output; under m_sendMutex.
    void send(const VideoFrame &frame, const OutputFrame &output);
    // What goes out in place of frame while frozen; under m_sendMutex.
    VideoFrame frozen(const VideoFrame &frame, const OutputFrame &output);
    void setOwnClockRunning(bool running);

    VideoInput *m_input;
    FrameConsumer *const m_consumer;
    const int m_index;
    const OutputControl *m_output;
    QTimer *m_stateTimer;
    FrameJobPool m_jobPool;
    std::atomic<bool> m_running = false;

    // Held while a frame or a tick is sent; guards the two fields after it.
    QMutex m_sendMutex;
    VideoFrame m_frozen; // the held picture while freeze is on; null otherwise
    bool m_ownClockRunning = false;
    // When the last frame came, for the own clock's check without the mutex (steady clock, ns).
    std::atomic<std::chrono::steady_clock::rep> m_lastFrameAt { 0 };
    std::unique_ptr<OwnClock> m_clock; // last: stopped first, while all else is still there
};
