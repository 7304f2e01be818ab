#pragma once

#include <QDateTime>
#include <QObject>
#include <QPoint>
#include <QSize>
#include <QString>

#include <optional>

#include <libtez/messaging/fixturesettings.h>

/// One fixture as the application shows it: identity, health figures and three placements,
/// the one this application asks for (appSettings), the fixture's own console placement
/// (fixtureSettings) and the one it reports as in effect (reportedSettings). The placement
/// properties read the reported placement and write the requested one, so a write shows only
/// once the fixture reports it back.
///
/// Every change, whatever its notify signal, is also announced once by changed() with the field
/// it touched, so that a model needs one connection per device.
///
/// A child of its DeviceModel; lives in the main thread.
class Device : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool deviceEnabled READ deviceEnabled WRITE setDeviceEnabled NOTIFY
                       deviceEnabledChanged)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(quint64 deviceId READ deviceId WRITE setDeviceId NOTIFY deviceIdChanged)
    Q_PROPERTY(QString deviceIdString READ deviceIdString NOTIFY deviceIdChanged)
    Q_PROPERTY(QString mac READ mac WRITE setMac NOTIFY macChanged)
    Q_PROPERTY(QString ip READ ip WRITE setIp NOTIFY ipChanged)
    Q_PROPERTY(QSize resolution READ resolution WRITE setResolution NOTIFY resolutionChanged)
    Q_PROPERTY(QPoint coordinates READ coordinates WRITE setCoordinates NOTIFY coordinatesChanged)
    Q_PROPERTY(QDateTime lastSeen READ lastSeen WRITE setLastSeen NOTIFY lastSeenChanged)
    Q_PROPERTY(QString deviceModel READ deviceModel WRITE setDeviceModel NOTIFY
                       deviceModelChanged)
    Q_PROPERTY(float zoom READ zoom WRITE setZoom NOTIFY zoomChanged)
    Q_PROPERTY(float rotation READ rotation WRITE setRotation NOTIFY rotationChanged)
    Q_PROPERTY(int streamIndex READ streamIndex WRITE setStreamIndex NOTIFY streamIndexChanged)
    Q_PROPERTY(int lostPacketCount READ lostPacketCount WRITE setLostPacketCount NOTIFY
                       lostPacketCountChanged)
    Q_PROPERTY(float latencyAvgMs READ latencyAvgMs WRITE setLatencyAvgMs NOTIFY
                       latencyAvgMsChanged)
    Q_PROPERTY(float latencyVarMs READ latencyVarMs WRITE setLatencyVarMs NOTIFY
                       latencyVarMsChanged)
    Q_PROPERTY(bool isOnline READ isOnline WRITE setOnlineStatus NOTIFY onlineStatusChanged)
    Q_PROPERTY(QSize outerProportions READ outerProportions NOTIFY proportionsChanged)
    Q_PROPERTY(bool useAppSettings READ useAppSettings NOTIFY useAppSettingsChanged)
    Q_PROPERTY(FixtureSettings appSettings READ appSettings WRITE setAppSettings NOTIFY
                       appSettingsChanged)
    Q_PROPERTY(FixtureSettings fixtureSettings READ fixtureSettings WRITE setFixtureSettings
                       NOTIFY fixtureSettingsChanged)
    Q_PROPERTY(FixtureSettings reportedSettings READ reportedSettings WRITE setReportedSettings
                       NOTIFY reportedSettingsChanged)
    Q_PROPERTY(bool addressConflict READ addressConflict NOTIFY addressConflictChanged)
    Q_PROPERTY(bool oversized READ oversized NOTIFY resolutionChanged)

public:
    /// Width and height of the outline around the pixels: a 4-pixel border on every side.
    static constexpr int kBorder = 8;
    /// The most pixels one data datagram carries; a larger fixture gets none and stays dark.
    static constexpr qint64 kMaxPixels = 21820;

    /// What changed() names: one value per group of fields with a notify signal of its own.
    enum class Field {
        Name,
        DeviceId,
        Mac,
        Ip,
        Resolution,
        OuterProportions,
        Coordinates,
        Rotation,
        Zoom,
        LastSeen,
        DeviceEnabled,
        DeviceModel,
        StreamIndex,
        LostPacketCount,
        LatencyAvgMs,
        LatencyVarMs,
        Online,
        OsVersion,
        SoftwareVersion,
        Highlight,
        UseAppSettings,
        AppSettings,
        FixtureSettings,
        ReportedSettings,
        AddressConflict,
        Statistics,
    };
    Q_ENUM(Field)

    /// What the controller measured of the fixture over the last seconds (the library's
    /// statistics event). A round trip is from a status request to its answer, in ms; the
    /// request counts run since the fixture appeared; the datagram rates are the pixel datagrams
    /// per second the system took and refused.
    struct Statistics
    {
        int roundTripSamples = 0; ///< 0: no round trip measured in the window
        double roundTripMeanMs = 0.0;
        double roundTripDeviationMs = 0.0; ///< standard deviation
        qint64 statusRequestsSent = 0;
        qint64 statusRequestsUnanswered = 0;
        double datagramsWrittenPerSecond = 0.0;
        double datagramsFailedPerSecond = 0.0;

        friend bool operator==(const Statistics &, const Statistics &) = default;
    };

    Device(quint64 id, const QString &name, QObject *parent = nullptr);

    bool deviceEnabled() const { return m_deviceEnabled; }
    QString name() const { return m_name; }
    quint64 deviceId() const { return m_deviceId; }
    /// The id as the window, the log and the layout file write it: "0x" and 16 lower-case
    /// hex digits (a number handed to QML would pass through a double and lose digits).
    QString deviceIdString() const;
    QString mac() const { return m_mac; }
    QString ip() const { return m_ip; }
    QSize resolution() const { return m_resolution; }
    QPoint coordinates() const { return m_reportedSettings.position; }
    QDateTime lastSeen() const { return m_lastSeen; }
    QString deviceModel() const { return m_deviceModel; }
    float zoom() const { return m_reportedSettings.zoom; }
    float rotation() const { return m_reportedSettings.rotation; }
    int streamIndex() const { return m_streamIndex; }
    int lostPacketCount() const { return m_lostPacketCount; }
    float latencyAvgMs() const { return m_latencyAvgMs; }
    float latencyVarMs() const { return m_latencyVarMs; }
    bool isOnline() const { return m_online; }
    QString osVersion() const { return m_osVersion; }
    QString softwareVersion() const { return m_softwareVersion; }
    QSize outerProportions() const { return m_outerProportions; }
    bool highlighted() const { return m_highlighted; }
    bool useAppSettings() const { return m_useAppSettings; }
    FixtureSettings appSettings() const { return m_appSettings; }
    FixtureSettings fixtureSettings() const { return m_fixtureSettings; }
    FixtureSettings reportedSettings() const { return m_reportedSettings; }
    /// Where the fixture is drawn and moved from: the placement asked for during this run while
    /// it takes this application's placement (the fixture may not have reported it yet), else
    /// the one it reports.
    FixtureSettings shownSettings() const
    {
        return m_placementRequested && m_useAppSettings ? m_appSettings : m_reportedSettings;
    }
    /// Another fixture announces the same id from another address.
    bool addressConflict() const { return m_addressConflict; }
    /// Nothing until the library has sent statistics of the fixture.
    const std::optional<Statistics> &statistics() const { return m_statistics; }
    /// More pixels than one datagram carries: the fixture is never lit.
    bool oversized() const
    {
        return qint64(m_resolution.width()) * m_resolution.height() > kMaxPixels;
    }
    /// Some of the pixels it reports being placed on lie outside a frame of that size, and come
    /// out black. False for an invalid frame size (no video yet).
    bool outsideFrame(QSize frame) const;

    void setDeviceEnabled(bool value);
    void setName(const QString &value);
    void setDeviceId(quint64 value);
    void setMac(const QString &value);
    void setIp(const QString &value);
    /// Also keeps outerProportions at the resolution plus the border.
    void setResolution(QSize value);
    void setOuterProportions(QSize value);
    /// The three placement writers change the requested placement (appSettings).
    void setCoordinates(QPoint value);
    void setZoom(float value);
    void setRotation(float value);
    void setLastSeen(const QDateTime &value);
    void setLastSeenToCurrent();
    void setDeviceModel(const QString &value);
    void setStreamIndex(int value);
    void setLostPacketCount(int value);
    void setLatencyAvgMs(float value);
    void setLatencyVarMs(float value);
    void setOnlineStatus(bool value);
    void setOsVersion(const QString &value);
    void setSoftwareVersion(const QString &value);
    void setHighlight(bool value);
    void setUseAppSettings(bool value);
    void setAppSettings(const FixtureSettings &value);
    void setFixtureSettings(const FixtureSettings &value);
    void setReportedSettings(const FixtureSettings &value);
    void setAddressConflict(bool value);
    void setStatistics(const Statistics &value);

Q_SIGNALS:
    void deviceEnabledChanged();
    void nameChanged();
    void deviceIdChanged();
    void macChanged();
    void ipChanged();
    void resolutionChanged();
    void coordinatesChanged();
    void lastSeenChanged();
    void deviceModelChanged();
    void zoomChanged();
    void rotationChanged();
    void streamIndexChanged();
    void lostPacketCountChanged();
    void latencyAvgMsChanged();
    void latencyVarMsChanged();
    void onlineStatusChanged();
    void osVersionChanged();
    void softwareVersionChanged();
    void proportionsChanged();
    void highlightChanged();
    void useAppSettingsChanged();
    void appSettingsChanged();
    void fixtureSettingsChanged();
    void reportedSettingsChanged();
    void addressConflictChanged();
    void statisticsChanged();
    /// After the notify signal of every change.
    void changed(Device::Field field);

private:
    QString m_name;
    quint64 m_deviceId;
    QString m_mac;
    QString m_ip;
    QDateTime m_lastSeen;
    bool m_deviceEnabled = false;
    QString m_deviceModel;
    int m_streamIndex = -1;
    int m_lostPacketCount = 0;
    float m_latencyAvgMs = 0.0f;
    float m_latencyVarMs = 0.0f;
    bool m_online = true;
    QString m_osVersion;
    QString m_softwareVersion;
    QSize m_outerProportions { 62, 44 };
    QSize m_resolution { 54, 36 };
    bool m_highlighted = false;
    bool m_useAppSettings = true;
    FixtureSettings m_appSettings;
    bool m_placementRequested = false;
    FixtureSettings m_fixtureSettings;
    FixtureSettings m_reportedSettings;
    bool m_addressConflict = false;
    std::optional<Statistics> m_statistics;
};
