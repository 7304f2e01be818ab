#pragma once

#include <QFlags>
#include <QList>
#include <QMap>
#include <QSize>
#include <QString>

#include <libtez/messaging/fixturesettings.h>
#include <libtez/messaging/peerstate.h>

/// What the show control reports and checks requests against: the controller's role and peers,
/// the network interface, the video sources, the output controls and the fixtures, as the
/// library's events last told them. Before the first event each part holds the library's
/// defaults (no blackout, full intensity, no freeze, no test pattern). A value type.
struct ShowState
{
    /// The parts of the state, for telling which ones changed.
    enum class Section {
        Peers = 0x1, ///< role, own id, master id and the peer list
        Network = 0x2,
        Sources = 0x4,
        Output = 0x8,
        Fixtures = 0x10,
    };
    Q_DECLARE_FLAGS(Sections, Section)

    struct Output
    {
        bool blackout = false;
        double blackoutFadeSeconds = 0.0;
        double blackoutLevel = 0.0; ///< 0 none, 1 fully dark, now
        double intensity = 1.0; ///< 0 to 1, as asked for
        double intensityFadeSeconds = 0.0;
        double intensityLevel = 1.0; ///< now, on the way to intensity
        bool freeze = false;
        QString test = QStringLiteral("off");
        bool ownClock = false; ///< no video source delivers

        friend bool operator==(const Output &, const Output &) = default;
    };

    struct Network
    {
        QString interfaceName;
        bool exists = false;
        bool linkUp = false;
        QString address;
        bool joined = false;
        QString problem;
        QString stateText;

        friend bool operator==(const Network &, const Network &) = default;
    };

    struct Source
    {
        QString name;
        qint32 state = 0; ///< the video state event's SourceState
        QString reason;

        friend bool operator==(const Source &, const Source &) = default;
    };

    struct Sources
    {
        Source primary;
        Source secondary;
        bool primaryOnAir = true;
        double framesPerSecond = 0.0;
        qint32 output = 0; ///< the video state event's Output

        friend bool operator==(const Sources &, const Sources &) = default;
    };

    struct Statistics
    {
        qint32 roundTripSamples = 0; ///< 0: the round trip is not measured
        double roundTripMeanMs = 0.0;
        double roundTripDeviationMs = 0.0;
        qint64 statusRequestsSent = 0;
        qint64 statusRequestsUnanswered = 0;
        double datagramsWrittenPerSecond = 0.0;
        double datagramsFailedPerSecond = 0.0;

        friend bool operator==(const Statistics &, const Statistics &) = default;
    };

    struct Fixture
    {
        quint64 id = 0;
        QString name;
        QString address;
        bool online = false; ///< the library knows it now
        bool presenceTimedOut = false;
        QSize resolution;
        FixtureSettings placement;
        bool useAppSettings = false;
        QString test = QStringLiteral("off");
        bool muted = false;
        qint32 identifyRemainingMs = 0;
        Statistics statistics;

        friend bool operator==(const Fixture &, const Fixture &) = default;
    };

    QString role;
    qint32 ownId = 0; ///< low 32 bits
    qint32 masterId = 0; ///< low 32 bits; 0 while there is none
    QList<PeerState> peers;
    Network network;
    Sources sources;
    Output output;
    QMap<quint64, Fixture> fixtures; ///< by id, online and offline

    /// A source's state and the video output as the remote interfaces name them: "not chosen",
    /// "opening", "live", "stalled", "failed"; "live", "hold", "black", "test".
    [[nodiscard]] static QString sourceStateName(qint32 state);
    [[nodiscard]] static QString videoOutputName(qint32 output);
    /// A peer id (its low 32 bits) as "0x" and 8 lower-case digits.
    [[nodiscard]] static QString peerIdText(qint32 id);

    /// The fixture the library knows now under id, or null.
    [[nodiscard]] const Fixture *onlineFixture(quint64 id) const
    {
        const auto found = fixtures.constFind(id);
        return found != fixtures.cend() && found->online ? &*found : nullptr;
    }
};

Q_DECLARE_OPERATORS_FOR_FLAGS(ShowState::Sections)
