/*
 * Runs a TezInstance without a user interface: the options and text commands become messages
 * published to the library, and the library's signals become log records. run() builds the
 * objects, connects the log, publishes the options and then starts normal operation. After that,
 * handleCommand() changes placements, blackout and test output, and requestStop() begins the
 * shutdown, whose aboutToStop signal is passed on.
 */
#include "hostrunner.h"

#include <QCoreApplication>
#include <QMetaEnum>
#include <QNetworkDatagram>
#include <QThread>

#include <cmath>

#include <libtez/messaging/messagedefinitions.h>
#include <libtez/network/datagramsender.h>
#include <libtez/network/networkthreadinterface.h>
#include <libtez/network/tezpacket.h>
#include <libtez/output/fixturepool.h>
#include <libtez/peers/peercontroller.h>
#include <libtez/peers/showstatesync.h>
#include <libtez/streams/streamcontroller.h>
#include <libtez/tezinstance.h>
#include <libtez/video/mediabackend.h>
#include <libtez/video/videoinput.h>

#include "hostlog.h"

using namespace Qt::StringLiterals;

// Only stores the options. The library objects are made in run(), so they belong to the thread
// that calls it.
HostRunner::HostRunner(const Options &options) : m_options(options) { }

// The order matters: the log is connected before anything is published or started, so the first
// changes are recorded too, and the options are published before normal operation begins.
void HostRunner::run()
{
    // The objects below become children of this one, and Qt requires parent and child to live in
    // the same thread.
    Q_ASSERT(thread() == QThread::currentThread());
    m_backend = new MediaBackend(this);
    m_instance = new TezInstance(this, m_backend);
    connect(m_instance, &TezInstance::aboutToStop, this, &HostRunner::aboutToStop);
    connectLog();
    HostLog::write(u"start"_s,
                   { { u"pid"_s, qint64(QCoreApplication::applicationPid()) },
                     { u"peer_id"_s, HostLog::hexId(m_instance->peerController()->ownId()) },
                     { u"interface"_s, m_options.interfaceName },
                     { u"primary"_s, m_options.primarySource },
                     { u"secondary"_s, m_options.secondarySource } });
    publishChoices();
    m_instance->startNormalOperation();
}

// Does nothing before run() has created the instance. It only asks for the stop; aboutToStop tells
// when the instance gets there.
void HostRunner::requestStop()
{
    if (!m_instance)
        return;
    HostLog::write(u"stopping"_s);
    m_instance->requestStop();
}

void HostRunner::publishChoices()
{
    // Delivered at once: the subscribers live in this thread.
    Message<MessageCatalog::Command::NetworkController> network;
    network.header.action = MessageCatalog::Action::Apply;
    network.payload.interfaceName = m_options.interfaceName;
    publish(network);

    for (const auto &[id, placement] : m_options.placements)
        publishPlacement(id, placement);

    // With neither source given, no video input message is sent. With just one given, both fields
    // are sent and the other is empty.
    if (m_options.primarySource.isEmpty() && m_options.secondarySource.isEmpty())
        return;
    Message<MessageCatalog::Command::VideoInput> sources;
    sources.header.action = MessageCatalog::Action::Apply;
    sources.payload.inputIndex = 0;
    sources.payload.primarySource = m_options.primarySource;
    sources.payload.secondarySource = m_options.secondarySource;
    publish(sources);
}

// Used for the placements from the options and for the place command, so both take the same way
// into the library.
void HostRunner::publishPlacement(quint64 id, const FixtureSettings &placement)
{
    Message<MessageCatalog::Command::Fixture> fixture;
    fixture.header.action = MessageCatalog::Action::Apply;
    // The payload holds a signed id; one with the top bit set turns negative here but keeps its
    // bits.
    fixture.payload.fixtureId = qint64(id);
    fixture.payload.appSettings = placement;
    publish(fixture);
}

// Reads id:x,y[,rotation[,zoom]] and returns nothing if any part is unusable. "0x1f:100,-20,90"
// gives id 31, position (100, -20) and rotation 90, with the zoom left at the default of
// FixtureSettings.
std::optional<std::pair<quint64, FixtureSettings>> HostRunner::parsePlacement(const QString &text)
{
    const QStringList idAndPlace = text.split(u':');
    if (idAndPlace.size() != 2)
        return std::nullopt;
    bool ok = false;
    const QString idText = idAndPlace.at(0).trimmed();
    // The base is chosen by the prefix alone, so "010" is ten and not an octal number. The prefix
    // is cut off before the hexadecimal conversion.
    const quint64 id = idText.startsWith(u"0x"_s, Qt::CaseInsensitive)
            ? idText.mid(2).toULongLong(&ok, 16)
            : idText.toULongLong(&ok, 10);
    if (!ok || id == 0)
        return std::nullopt;
    const QStringList values = idAndPlace.at(1).split(u',');
    if (values.size() < 2 || values.size() > 4)
        return std::nullopt;
    FixtureSettings placement;
    bool okX = false;
    bool okY = false;
    placement.position = QPoint(values.at(0).toInt(&okX), values.at(1).toInt(&okY));
    // Start as true because these values are optional; a missing one must not count as an error.
    bool okRotation = true;
    bool okZoom = true;
    if (values.size() > 2)
        placement.rotation = values.at(2).toFloat(&okRotation);
    if (values.size() > 3)
        placement.zoom = values.at(3).toFloat(&okZoom);
    // The finite checks are needed because toFloat() accepts "inf" and "nan" as numbers.
    if (!okX || !okY || !okRotation || !okZoom || !std::isfinite(placement.rotation)
        || !std::isfinite(placement.zoom) || placement.zoom <= 0.0f)
        return std::nullopt;
    return std::make_pair(id, placement);
}

// Carries out one line of text and logs one "command" record with the outcome; a blank line is
// dropped without a record. Words are split at spaces, so a placement must be written without
// them: "place 5:1, 2" has three words and is reported as an unknown command.
void HostRunner::handleCommand(const QString &line)
{
    const QStringList words = line.simplified().split(u' ', Qt::SkipEmptyParts);
    QString error;
    if (words.isEmpty()) {
        return;
    } else if (words.first() == u"place"_s && words.size() == 2) {
        if (const auto placement = parsePlacement(words.at(1)))
            publishPlacement(placement->first, placement->second);
        else
            error = u"expected place id:x,y[,rotation[,zoom]]"_s;
    } else if (words.first() == u"blackout"_s && (words.size() == 2 || words.size() == 3)
               && (words.at(1) == u"on"_s || words.at(1) == u"off"_s)) {
        bool ok = true;
        // Without a third word the fade is 0 seconds.
        const double fade = words.size() == 3 ? words.at(2).toDouble(&ok) : 0.0;
        if (ok) {
            Message<MessageCatalog::Command::Output> output;
            output.header.action = MessageCatalog::Action::Apply;
            output.payload.setBlackout = true;
            output.payload.blackout = words.at(1) == u"on"_s;
            output.payload.blackoutFadeSeconds = fade;
            publish(output);
        } else {
            error = u"expected blackout on|off [fade seconds]"_s;
        }
    } else if (words.first() == u"test"_s && words.size() == 2) {
        Message<MessageCatalog::Command::Output> output;
        output.header.action = MessageCatalog::Action::Apply;
        output.payload.setTest = true;
        // The name is passed on unchecked, so ok in the record means that the message was
        // published, not that such a test exists.
        output.payload.test = words.at(1);
        publish(output);
    } else {
        error = u"unknown command"_s;
    }
    HostLog::write(u"command"_s, { { u"command"_s, line.simplified() },
                                   { u"ok"_s, error.isEmpty() },
                                   { u"error"_s, error } });
}

// Connects the library's signals to log records. Using this object as context ends the connections
// with it and, except for the direct one below, runs the handlers in its thread.
void HostRunner::connectLog()
{
    PeerController *peers = m_instance->peerController();
    // One record per change, naming what changed ("state", "master" or "peers"), with the whole
    // picture after it.
    const auto logPeers = [peers](const QString &change) {
        HostLog::write(
            u"peer"_s,
            { { u"change"_s, change },
              { u"state"_s,
                QString::fromLatin1(QMetaEnum::fromType<PeerController::State>().valueToKey(
                    peers->state())) },
              { u"master"_s, HostLog::hexId(peers->masterId()) },
              { u"peers"_s, qint64(peers->peers().size()) } });
    };
    connect(peers, &PeerController::stateChanged, this, [logPeers] { logPeers(u"state"_s); });
    connect(peers, &PeerController::masterChanged, this, [logPeers] { logPeers(u"master"_s); });
    connect(peers, &PeerController::peerCountChanged, this, [logPeers] { logPeers(u"peers"_s); });

    FixturePool *pool = m_instance->fixturePool();
    connect(pool, &FixturePool::fixtureCountChanged, this,
            [](int count) { HostLog::write(u"fixtures"_s, { { u"count"_s, count } }); });
    connect(pool, &FixturePool::fixtureAdded, this, [](TezFixtureId id) {
        HostLog::write(u"fixture"_s, { { u"action"_s, u"added"_s }, { u"id"_s, HostLog::hexId(id) } });
    });
    connect(pool, &FixturePool::fixtureRemoved, this, [](TezFixtureId id) {
        HostLog::write(u"fixture"_s,
                       { { u"action"_s, u"removed"_s }, { u"id"_s, HostLog::hexId(id) } });
    });

    StreamController *streams = m_instance->streamController();
    connect(streams, &StreamController::startingStreams, this, [this] {
        // The baseline for the "data" record: with 1200 datagrams sent at the start and 1208 at a
        // later frame, the record says 8.
        m_sentAtStart = DatagramSender::sentCount();
        m_awaitingData = true;
        HostLog::write(u"stream"_s, { { u"state"_s, u"running"_s } });
    });
    connect(streams, &StreamController::stoppingStreams, this, [this] {
        m_awaitingData = false;
        HostLog::write(u"stream"_s, { { u"state"_s, u"stopped"_s } });
    });

    // Direct, in the video input's thread: the stream has handled the frame (and written its
    // pixel datagrams from the pool's threads) before the input's next connection runs.
    if (auto *input = streams->findChild<VideoInput *>()) {
        // Writes one "data" record per stream start, at the first frame after which pixel
        // datagrams have gone out. If no video input is found, there are no such records.
        connect(
            input, &VideoInput::gotVideoFrame, this,
            [this] {
                // A cheap way out for the many frames that follow once the record is written or
                // the streams have stopped.
                if (!m_awaitingData.load(std::memory_order_relaxed))
                    return;
                const qint64 written = DatagramSender::sentCount() - m_sentAtStart.load();
                // With nothing sent yet the flag stays set and the next frame tries again. The
                // exchange clears the flag and tells whether it was still set, so a stop in
                // between suppresses the record.
                if (written <= 0 || !m_awaitingData.exchange(false))
                    return;
                HostLog::write(u"data"_s, { { u"datagrams"_s, written } });
            },
            Qt::DirectConnection);
    }
    connect(m_instance->showStateSync(), &ShowStateSync::followingChanged, this,
            [](bool following) { HostLog::write(u"show"_s, { { u"following"_s, following } }); });

    NetworkThreadInterface *network = m_instance->network();
    connect(network, &NetworkThreadInterface::networkStateChanged, this,
            [](const NetworkState &state) {
                HostLog::write(u"network"_s, { { u"state"_s, state.stateText },
                                               { u"problem"_s, state.problem },
                                               { u"reachable"_s, state.isReachable() } });
            });
    // Connected on request only, since it writes a record for each master health packet that
    // passes this signal.
    if (m_options.logHealth) {
        connect(network, &NetworkThreadInterface::transmitGroupDatagram, this,
                [](const QNetworkDatagram &datagram) {
                    if (TezPacket::checkPacketType(datagram) == TezPacket::PacketType::MasterHealth)
                        HostLog::write(u"health"_s);
                });
    }
}
