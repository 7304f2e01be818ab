#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QMetaType>
#include <QSize>
#include <QString>
#include <QVideoFrame>

#include <utility>

#include <libtez/messaging/fixtureoverride.h>
#include <libtez/messaging/fixturesettings.h>
#include <libtez/messaging/message.h>
#include <libtez/messaging/messagecatalog.h>
#include <libtez/messaging/peerstate.h>
#include <libtez/messaging/showplacement.h>
#include <libtez/messaging/topickey.h>

// The payload of every message of the bus, field by field in serialisation order. Members are
// value-initialised; a publisher sets the ones its message carries. Members marked "not
// serialised" exist only in memory and survive shared delivery only.
//
// Shared by libtez and the application; the serialisers live in the library.

/// One NDI source as the video backend lists it: two texts, written first then second.
using SourceEntry = std::pair<QString, QString>;

/// A payload that writes and reads nothing.
class TEZ_EXPORT EmptyMessagePayload : public IMessageWrapper
{
public:
    void serialize(QDataStream &stream) const override;
    void deserialize(QDataStream &stream) override;
};

// ---------------------------------------------------------------------------------------------
// Commands

template<>
class TEZ_EXPORT MessagePayload<MessageCatalog::Command::Fixture> : public IMessageWrapper
{
public:
    void serialize(QDataStream &stream) const override;
    void deserialize(QDataStream &stream) override;

    qint64 fixtureId = 0;
    bool highlighted = false;
    QString ipAddress;
    qint8 presenceByte = 0;
    QString ipv6Address;
    bool statusReceived = false;
    QSize resolution;
    qint8 streamIndex = 0;
    double latencyAvgMs = 0.0;
    double latencyVarMs = 0.0;
    qint64 packetCount = 0;
    qint64 lostPacketCount = 0;
    QByteArray hardwareBytes;
    QString name;
    QString presenceText;
    QString mac;
    qint64 presenceValue = 0;
    bool presenceTimedOut = false;
    QString osVersion;
    QString softwareVersion;
    FixtureSettings appSettings;
};

template<>
class TEZ_EXPORT MessagePayload<MessageCatalog::Command::FixturePool> : public IMessageWrapper
{
public:
    void serialize(QDataStream &stream) const override;
    void deserialize(QDataStream &stream) override;

    qint32 reserved1 = 0;
    qint32 reserved2 = 0;
};

template<>
class TEZ_EXPORT MessagePayload<MessageCatalog::Command::TezInstance> : public EmptyMessagePayload
{
};

template<>
class TEZ_EXPORT MessagePayload<MessageCatalog::Command::VideoBackend> : public IMessageWrapper
{
public:
    void serialize(QDataStream &stream) const override;
    void deserialize(QDataStream &stream) override;

    qint32 inputIndex = 0;
    QList<SourceEntry> sources;
    QList<SourceEntry> sourceInfos;
};

template<>
class TEZ_EXPORT MessagePayload<MessageCatalog::Command::VideoInput> : public IMessageWrapper
{
public:
    void serialize(QDataStream &stream) const override;
    void deserialize(QDataStream &stream) override;

    qint32 inputIndex = 0;
    QString backendType;
    bool connected = false;
    QString primarySource;
    QString secondarySource;
    bool primaryActive = false; ///< not serialised
    QString activeSource; ///< not serialised
    bool initiateFailover = false;
    /// What the fixtures get while no source delivers, a VideoState Output other than
    /// LiveOutput; LiveOutput (0) leaves the input's choice as it is.
    qint32 lossOutput = 0;
};

template<>
class TEZ_EXPORT MessagePayload<MessageCatalog::Command::PeerController> : public IMessageWrapper
{
public:
    void serialize(QDataStream &stream) const override;
    void deserialize(QDataStream &stream) override;

    qint32 reserved1 = 0;
    qint32 reserved2 = 0;
    qint32 reserved3 = 0;
    qint32 reserved4 = 0;
    QList<PeerState> peers;
    QString text1;
    QString text2;
};

template<>
class TEZ_EXPORT MessagePayload<MessageCatalog::Command::Stream> : public IMessageWrapper
{
public:
    void serialize(QDataStream &stream) const override;
    void deserialize(QDataStream &stream) override;

    qint32 streamIndex = 0;
    bool running = false;
};

template<>
class TEZ_EXPORT MessagePayload<MessageCatalog::Command::StreamController>
    : public EmptyMessagePayload
{
};

template<>
class TEZ_EXPORT MessagePayload<MessageCatalog::Command::NetworkController>
    : public IMessageWrapper
{
public:
    void serialize(QDataStream &stream) const override;
    void deserialize(QDataStream &stream) override;

    QString interfaceName;
    qint32 reserved = 0;
};

template<>
class TEZ_EXPORT MessagePayload<MessageCatalog::Command::StateRequest> : public EmptyMessagePayload
{
};

/// Changes the output controls shared by every stream; each `set…` flag says whether its value
/// is to be applied, so a command changes any subset. Test patterns go by name ("off", "white",
/// "red", "green", "blue", "black", "ramp", "grid", "id"); fades are in seconds, 0 for a cut.
template<>
class TEZ_EXPORT MessagePayload<MessageCatalog::Command::Output> : public IMessageWrapper
{
public:
    void serialize(QDataStream &stream) const override;
    void deserialize(QDataStream &stream) override;

    bool setBlackout = false;
    bool blackout = false;
    double blackoutFadeSeconds = 0.0;
    bool setIntensity = false;
    double intensity = 1.0; ///< 0.0 to 1.0
    double intensityFadeSeconds = 0.0;
    bool setFreeze = false;
    bool freeze = false;
    bool setTest = false;
    QString test;
};

/// Changes the output overrides of one fixture, by any subset as for Command::Output.
template<>
class TEZ_EXPORT MessagePayload<MessageCatalog::Command::FixtureOutput> : public IMessageWrapper
{
public:
    void serialize(QDataStream &stream) const override;
    void deserialize(QDataStream &stream) override;

    qint64 fixtureId = 0;
    bool setTest = false;
    QString test;
    bool setMuted = false;
    bool muted = false;
    /// Above 0: flash the fixture for that many seconds; below 0: stop flashing; 0: no change.
    double identifySeconds = 0.0;
};

// ---------------------------------------------------------------------------------------------
// Events

template<>
class TEZ_EXPORT MessagePayload<MessageCatalog::Event::Fixture> : public IMessageWrapper
{
public:
    void serialize(QDataStream &stream) const override;
    void deserialize(QDataStream &stream) override;

    qint64 fixtureId = 0;
    QString ipAddress;
    qint8 presenceByte = 0;
    QString ipv6Address;
    bool statusReceived = false;
    QSize resolution;
    QSize reservedSize; ///< always invalid
    qint8 streamIndex = 0;
    double latencyAvgMs = 0.0;
    double latencyVarMs = 0.0;
    qint64 packetCount = 0;
    qint64 lostPacketCount = 0;
    QByteArray hardwareBytes;
    QString name;
    QString presenceText;
    QString mac;
    qint64 presenceValue = 0;
    bool presenceTimedOut = false;
    QString osVersion;
    QString softwareVersion;
    bool addressConflict = false; ///< two fixtures announce this id from two addresses
    bool useAppSettings = false;
    FixtureSettings fixtureSettings;
    FixtureSettings reportedSettings;
};

template<>
class TEZ_EXPORT MessagePayload<MessageCatalog::Event::FixtureImage> : public IMessageWrapper
{
public:
    void serialize(QDataStream &stream) const override;
    void deserialize(QDataStream &stream) override;

    qint64 fixtureId = 0;
    QImage image;
};

template<>
class TEZ_EXPORT MessagePayload<MessageCatalog::Event::FixturePool> : public IMessageWrapper
{
public:
    void serialize(QDataStream &stream) const override;
    void deserialize(QDataStream &stream) override;

    qint32 reserved = 0;
    qint32 fixtureCount = 0;
};

template<>
class TEZ_EXPORT MessagePayload<MessageCatalog::Event::TezInstance> : public EmptyMessagePayload
{
};

template<>
class TEZ_EXPORT MessagePayload<MessageCatalog::Event::VideoBackend>
    : public MessagePayload<MessageCatalog::Command::VideoBackend>
{
};

template<>
class TEZ_EXPORT MessagePayload<MessageCatalog::Event::VideoInput> : public IMessageWrapper
{
public:
    void serialize(QDataStream &stream) const override;
    void deserialize(QDataStream &stream) override;

    qint32 inputIndex = 0;
    QString backendType;
    bool connected = false;
    QString primarySource;
    QString secondarySource;
    bool primaryActive = false; ///< not serialised
    QString activeSource; ///< not serialised
};

template<>
class TEZ_EXPORT MessagePayload<MessageCatalog::Event::PeerController> : public IMessageWrapper
{
public:
    void serialize(QDataStream &stream) const override;
    void deserialize(QDataStream &stream) override;

    qint32 reserved = 0;
    QString stateName;
    qint32 ownId = 0;
    qint32 masterId = 0;
    QList<PeerState> peers;
    QString interfaceAddress;
    QString hostName;
};

template<>
class TEZ_EXPORT MessagePayload<MessageCatalog::Event::Stream>
    : public MessagePayload<MessageCatalog::Command::Stream>
{
};

template<>
class TEZ_EXPORT MessagePayload<MessageCatalog::Event::StreamController>
    : public EmptyMessagePayload
{
};

template<>
class TEZ_EXPORT MessagePayload<MessageCatalog::Event::NetworkController>
    : public IMessageWrapper
{
public:
    void serialize(QDataStream &stream) const override;
    void deserialize(QDataStream &stream) override;

    QString interfaceName;
};

/// What the transport has made of the chosen interface, as the library itself sees it: the one
/// source of the network state for the window and the log. Published on every change.
template<>
class TEZ_EXPORT MessagePayload<MessageCatalog::Event::NetworkState> : public IMessageWrapper
{
public:
    void serialize(QDataStream &stream) const override;
    void deserialize(QDataStream &stream) override;

    QString interfaceName;
    bool exists = false; ///< the system lists an interface of that name
    bool linkUp = false; ///< administratively up and with a carrier
    QString address; ///< its first IPv4 address, dotted; empty when it has none
    bool groupBound = false; ///< the group socket holds port 7000
    bool statusBound = false; ///< the status socket holds port 7002
    bool joined = false; ///< the group is joined on the interface by every socket
    /// Why the controller cannot hear the segment although the interface is usable (a port
    /// held by another controller on this host, a refused join); empty when nothing is wrong.
    QString problem;
    /// The state in the words of the window and the log: "en0: connected" and so on.
    QString stateText;
};

/// What the controller measured of one fixture over the last seconds; published about once a
/// second per fixture. A round trip is from a status request to the status answer that follows
/// it; with no sample in the window the round trip is not measured.
template<>
class TEZ_EXPORT MessagePayload<MessageCatalog::Event::FixtureStatistics> : public IMessageWrapper
{
public:
    void serialize(QDataStream &stream) const override;
    void deserialize(QDataStream &stream) override;

    qint64 fixtureId = 0;
    qint32 roundTripSamples = 0; ///< answers the mean and deviation are taken over
    double roundTripMeanMs = 0.0;
    double roundTripDeviationMs = 0.0; ///< standard deviation
    qint64 statusRequestsSent = 0; ///< since the fixture appeared
    qint64 statusRequestsUnanswered = 0; ///< since the fixture appeared
    double datagramsWrittenPerSecond = 0.0; ///< pixel datagrams the system took
    double datagramsFailedPerSecond = 0.0; ///< pixel datagrams the system refused
    /// Every round trip since the fixture appeared, as a cumulative histogram: the count of
    /// samples at or below each of the round-trip meter's bounds, in its order; the count and the
    /// sum of all samples.
    QList<qint64> roundTripBucketCounts;
    qint64 roundTripCount = 0;
    double roundTripSumSeconds = 0.0;
};

/// What an input delivers, on a clock of its own (at least four times a second) and on every
/// change, whether frames arrive or not: which source is on air, the state of both sources and
/// what the fixtures get while nothing is live.
template<>
class TEZ_EXPORT MessagePayload<MessageCatalog::Event::VideoState> : public IMessageWrapper
{
public:
    /// The state of one source.
    enum SourceState : qint32 {
        NotChosen = 0,
        Opening = 1, ///< chosen, no frame yet and no failure
        Live = 2, ///< frames arrive
        Stalled = 3, ///< it delivered, then stopped for longer than the stall time
        Failed = 4, ///< it cannot be played; sourceReason says why
    };
    /// What the fixtures are given.
    enum Output : qint32 {
        LiveOutput = 0, ///< the on-air source's frames
        HoldOutput = 1, ///< no source live: the last frame is held
        BlackOutput = 2, ///< no source live: black
        TestPatternOutput = 3, ///< no source live: the global test pattern
    };

    void serialize(QDataStream &stream) const override;
    void deserialize(QDataStream &stream) override;

    qint32 inputIndex = 0;
    bool primaryOnAir = true; ///< false: the secondary is on air
    qint32 primaryState = NotChosen;
    QString primaryReason; ///< the backend's own words for a failure, whole
    qint32 secondaryState = NotChosen;
    QString secondaryReason;
    double framesPerSecond = 0.0; ///< of the on-air source, over the last second
    qint64 msSinceLastFrame = -1; ///< of the on-air source; -1 before its first frame
    qint32 output = LiveOutput;
};

/// The output controls as they are now, published on every change: what every datagram is
/// made of on top of the video.
template<>
class TEZ_EXPORT MessagePayload<MessageCatalog::Event::Output> : public IMessageWrapper
{
public:
    void serialize(QDataStream &stream) const override;
    void deserialize(QDataStream &stream) override;

    bool blackout = false;
    double blackoutFadeSeconds = 0.0;
    double blackoutLevel = 0.0; ///< how dark the output is now: 0 none, 1 fully dark
    double intensity = 1.0; ///< the level asked for
    double intensityFadeSeconds = 0.0;
    double intensityLevel = 1.0; ///< the level now, on the way to intensity
    bool freeze = false;
    QString test = QStringLiteral("off");
    /// True while no video source delivers and the output runs on its own clock.
    bool ownClock = false;
    QList<FixtureOverride> fixtures; ///< the fixtures with an override of their own
};

/// The show state this controller follows while it is a backup: the placements of the master,
/// who that master is, and whether the state replaced placements of this controller's own.
/// Action 0 with `whole` set carries every placement (a full state: what is not listed is no
/// longer part of the show); without it only the placements that changed and the ids that left.
/// Published by the library when a backup starts following, on every change it receives, and
/// once with `following` false when it stops.
template<>
class TEZ_EXPORT MessagePayload<MessageCatalog::Event::ShowState> : public IMessageWrapper
{
public:
    void serialize(QDataStream &stream) const override;
    void deserialize(QDataStream &stream) override;

    bool following = false;
    qint64 masterId = 0; ///< the whole 64-bit peer id
    QString masterName; ///< the host name the master announces
    bool whole = false;
    /// The first full state from this master differs from what this controller placed itself.
    bool replacesOwn = false;
    QList<ShowPlacement> placements;
    QList<qint64> removed;
};

/// A preview frame. Never serialised (both operations do nothing): it travels by shared
/// delivery only, and every subscriber sees the same object, so it is read-only once published.
template<>
class TEZ_EXPORT MessagePayload<MessageCatalog::Event::VideoFrame> : public EmptyMessagePayload
{
public:
    qint32 inputIndex = 0;
    bool primaryActive = false;
    QVideoFrame frame;
};

// The message types handlers take; registered so they can also travel as signal arguments.
Q_DECLARE_METATYPE(Message<MessageCatalog::Command::Fixture>)
Q_DECLARE_METATYPE(Message<MessageCatalog::Command::FixturePool>)
Q_DECLARE_METATYPE(Message<MessageCatalog::Command::TezInstance>)
Q_DECLARE_METATYPE(Message<MessageCatalog::Command::VideoBackend>)
Q_DECLARE_METATYPE(Message<MessageCatalog::Command::VideoInput>)
Q_DECLARE_METATYPE(Message<MessageCatalog::Command::PeerController>)
Q_DECLARE_METATYPE(Message<MessageCatalog::Command::Stream>)
Q_DECLARE_METATYPE(Message<MessageCatalog::Command::StreamController>)
Q_DECLARE_METATYPE(Message<MessageCatalog::Command::NetworkController>)
Q_DECLARE_METATYPE(Message<MessageCatalog::Command::StateRequest>)
Q_DECLARE_METATYPE(Message<MessageCatalog::Command::Output>)
Q_DECLARE_METATYPE(Message<MessageCatalog::Command::FixtureOutput>)
Q_DECLARE_METATYPE(Message<MessageCatalog::Event::Fixture>)
Q_DECLARE_METATYPE(Message<MessageCatalog::Event::FixtureImage>)
Q_DECLARE_METATYPE(Message<MessageCatalog::Event::FixturePool>)
Q_DECLARE_METATYPE(Message<MessageCatalog::Event::TezInstance>)
Q_DECLARE_METATYPE(Message<MessageCatalog::Event::VideoBackend>)
Q_DECLARE_METATYPE(Message<MessageCatalog::Event::VideoInput>)
Q_DECLARE_METATYPE(Message<MessageCatalog::Event::PeerController>)
Q_DECLARE_METATYPE(Message<MessageCatalog::Event::Stream>)
Q_DECLARE_METATYPE(Message<MessageCatalog::Event::StreamController>)
Q_DECLARE_METATYPE(Message<MessageCatalog::Event::NetworkController>)
Q_DECLARE_METATYPE(Message<MessageCatalog::Event::VideoFrame>)
Q_DECLARE_METATYPE(Message<MessageCatalog::Event::NetworkState>)
Q_DECLARE_METATYPE(Message<MessageCatalog::Event::FixtureStatistics>)
Q_DECLARE_METATYPE(Message<MessageCatalog::Event::VideoState>)
Q_DECLARE_METATYPE(Message<MessageCatalog::Event::Output>)
Q_DECLARE_METATYPE(Message<MessageCatalog::Event::ShowState>)
