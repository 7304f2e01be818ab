#pragma once

#include <QLoggingCategory>
#include <QObject>

#include <libtez/messaging/messagedefinitions.h>
#include <libtez/messaging/subscriber.h>
#include <libtez/tez_export.h>

#include <memory>

class FixturePool;
class FrameSender;
class NetworkThreadInterface;
class OutputControl;
class PeerController;
class ShowStateSync;
class StreamController;
class VideoBackend;

TEZ_EXPORT Q_DECLARE_LOGGING_CATEGORY(lcTezInstance)

/// The library as a whole and the one place its parts are made and wired: the network thread
/// with its transport, the frame sender over it, the peer controller (whose id the fixtures send
/// as), the fixture pool, the output controls, the stream controller with stream 0 and its video
/// input, and the show state sync. Each part is handed what it uses; none reaches for another by
/// a process-wide instance. startNormalOperation() starts the network thread and the election,
/// requestStop() ends the network thread.
///
/// Must be created in the thread whose event loop runs the library (the backend thread), in the
/// network namespace the transport is to bind in; all its components live there, except the
/// network objects and the streams.
class TEZ_EXPORT TezInstance : public QObject, public Subscriber<MessageCatalog::Command>
{
    Q_OBJECT

public:
    /// Takes backend as a child.
    TezInstance(QObject *parent, VideoBackend *backend);
    ~TezInstance() override;

    [[nodiscard]] NetworkThreadInterface *network() const { return m_network; }
    [[nodiscard]] FixturePool *fixturePool() const { return m_fixturePool; }
    [[nodiscard]] OutputControl *outputControl() const { return m_outputControl; }
    [[nodiscard]] StreamController *streamController() const { return m_streamController; }
    [[nodiscard]] PeerController *peerController() const { return m_peerController; }
    [[nodiscard]] ShowStateSync *showStateSync() const { return m_showStateSync; }

Q_SIGNALS:
    void startingTezMaster();
    void stoppingTezMaster();
    /// The network thread has finished after requestStop(); delivered from the event loop.
    void aboutToStop();

public Q_SLOTS:
    void startNormalOperation();
    /// Quits the network thread and blocks until it has finished. Not from the network thread.
    void requestStop();
    void onMessageReceived(const Message<MessageCatalog::Command::TezInstance> &message);

private:
    VideoBackend *m_backend;
    NetworkThreadInterface *m_network;
    std::unique_ptr<FrameSender> m_frameSender; // used by the pool: the pool goes first
    PeerController *m_peerController;
    FixturePool *m_fixturePool;
    OutputControl *m_outputControl; // read by the streams: deleted after them
    StreamController *m_streamController;
    ShowStateSync *m_showStateSync;
};
