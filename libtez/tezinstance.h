#pragma once

#include <QLoggingCategory>
#include <QObject>

#include <libtez/messaging/messagedefinitions.h>
#include <libtez/messaging/subscriber.h>
#include <libtez/tez_export.h>

class FixturePool;
class OutputControl;
class PeerController;
class ShowStateSync;
class StreamController;
class VideoBackend;

TEZ_EXPORT Q_DECLARE_LOGGING_CATEGORY(lcTezInstance)

/// The library as a whole: builds the fixture pool, the output controls, the stream controller
/// with stream 0 and its video input, the peer controller and the show state sync, and wires
/// them; startNormalOperation() starts the network thread and the election, requestStop() ends
/// the network thread.
///
/// Must be created in the thread whose event loop runs the library (the backend thread); all
/// its components live there, except the network objects and the streams.
class TEZ_EXPORT TezInstance : public QObject, public Subscriber<MessageCatalog::Command>
{
    Q_OBJECT

public:
    /// Takes backend as a child.
    TezInstance(QObject *parent, VideoBackend *backend);
    ~TezInstance() override;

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
    FixturePool *m_fixturePool;
    OutputControl *m_outputControl; // read by the streams: deleted after them
    StreamController *m_streamController;
    PeerController *m_peerController;
    ShowStateSync *m_showStateSync;
};
