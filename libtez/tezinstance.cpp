#include "tezinstance.h"

#include <libtez/network/networkthreadinterface.h>
#include <libtez/network/udpframesender.h>
#include <libtez/network/udpnetworkthread.h>
#include <libtez/output/fixturepool.h>
#include <libtez/output/outputcontrol.h>
#include <libtez/peers/peercontroller.h>
#include <libtez/peers/showstatesync.h>
#include <libtez/streams/streamcontroller.h>
#include <libtez/video/videobackend.h>

using namespace MessageCatalog;

Q_LOGGING_CATEGORY(lcTezInstance, "libtez.tezinstance")

TezInstance::TezInstance(QObject *parent, VideoBackend *backend)
    : QObject(parent)
    , m_backend(backend)
    , m_network(new UdpNetworkThread(this))
    , m_frameSender(std::make_unique<UdpFrameSender>(m_network))
    , m_peerController(new PeerController(m_network, this))
    , m_fixturePool(new FixturePool(m_frameSender.get(), m_peerController->ownId(), this))
    , m_outputControl(new OutputControl(this))
    , m_streamController(new StreamController(this))
    , m_showStateSync(new ShowStateSync(
              m_peerController->ownId(),
              { [pool = m_fixturePool] { return pool->showPlacements(); },
                [pool = m_fixturePool] { return pool->heldPlacements(); } },
              ShowStateSync::kDefaultPort, this))
{
    m_backend->setParent(this);
    m_streamController->createStream(0, m_backend, m_fixturePool, m_outputControl);

    connect(this, &TezInstance::startingTezMaster, m_streamController, &StreamController::start);
    connect(this, &TezInstance::stoppingTezMaster, m_streamController, &StreamController::stop);
    connect(m_streamController, &StreamController::resetFixtureStatusData, m_fixturePool,
            &FixturePool::resetStatusData);
    connect(m_streamController, &StreamController::initializeFixtureStatusData, m_fixturePool,
            &FixturePool::initializeStatusRequest);
    connect(m_fixturePool, &FixturePool::pureStatusDataReceived, m_streamController,
            &StreamController::resetWarmupTimer);
    connect(m_peerController, &PeerController::electedAsMaster, m_streamController,
            &StreamController::start);
    connect(m_peerController, &PeerController::higherPriorityMasterAlive, m_streamController,
            &StreamController::stop);
    connect(m_network, &NetworkThreadInterface::gotPresencePacket, m_fixturePool,
            &FixturePool::parsePresencePacket);
    connect(m_network, &NetworkThreadInterface::gotStatusPacket, m_fixturePool,
            &FixturePool::parseStatusPacket);
    connect(m_network, &QThread::finished, this, &TezInstance::aboutToStop);
    // A controller that cannot hear the segment (no address yet, link down, the ports held by
    // another controller on this host) stays out of the election instead of standing as a deaf
    // master.
    connect(m_network, &NetworkThreadInterface::segmentReachableChanged, m_peerController,
            &PeerController::setSegmentReachable);
    m_peerController->setSegmentReachable(m_network->networkState().isReachable());

    // A backup keeps the master's placements, so that its status requests and, after a
    // takeover, its first datagrams leave every fixture where the master put it.
    connect(m_showStateSync, &ShowStateSync::placementsFollowed, m_fixturePool,
            &FixturePool::followPlacements);
    connect(m_showStateSync, &ShowStateSync::followingChanged, m_fixturePool,
            &FixturePool::setFollowing);
    connect(m_fixturePool, &FixturePool::placementCommanded, m_showStateSync,
            &ShowStateSync::sendPlacement);
    // And the master's output controls: a blacked-out wall stays dark through a takeover.
    connect(m_showStateSync, &ShowStateSync::outputFollowed, m_outputControl,
            &OutputControl::adopt);
    connect(m_showStateSync, &ShowStateSync::followingChanged, m_outputControl,
            [output = m_outputControl](bool following) {
                if (!following)
                    output->lead();
            });
    m_fixturePool->setFollowing(m_showStateSync->isFollowing());
    m_showStateSync->watch(m_peerController);

    subscribe<Command::TezInstance>(this, &TezInstance::onMessageReceived);
}

TezInstance::~TezInstance()
{
    // The streams call into the fixture pool from their inputs' threads. Children go in the
    // order they were made, which would put the pool first; end the inputs' threads (and with
    // them the streams and their jobs) before anything they use is gone. The pool's fixtures
    // send through the frame sender, a member that goes before the children: the pool first.
    delete m_streamController;
    delete m_showStateSync;
    delete m_fixturePool;
}

void TezInstance::startNormalOperation()
{
    qCDebug(lcTezInstance) << "Start normal operation";
    m_network->start(QThread::InheritPriority);
    m_peerController->participate();
}

void TezInstance::requestStop()
{
    qCDebug(lcTezInstance) << "Stopping udp network thread";
    m_network->quit();
    m_network->wait();
    qCDebug(lcTezInstance) << "Stopped udp network thread";
}

void TezInstance::onMessageReceived(const Message<Command::TezInstance> &message)
{
    if (message.header.action == Action::Start)
        startNormalOperation();
}
