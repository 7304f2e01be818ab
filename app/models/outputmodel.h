#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>
#include <QVariantMap>

#include <libtez/messaging/messagedefinitions.h>
#include <libtez/messaging/publisher.h>
#include <libtez/messaging/subscriber.h>

class QJSEngine;
class QQmlEngine;

/// The output controls as the window shows and sets them: blackout, intensity, freeze and the
/// global test pattern, and test pattern, mute and identify of single fixtures. What it shows
/// is what the library last reported (Event::Output), so that a change made over OSC or HTTP
/// shows here as well; what it sets goes out as Command::Output and Command::FixtureOutput.
///
/// Fixtures go by the ids of the fixture model's "id" role ("0x" and 16 hex digits). Lives in
/// the main thread.
class OutputModel : public QObject,
                    public Subscriber<MessageCatalog::Event>,
                    public Publisher<MessageCatalog::Command>
{
    Q_OBJECT
    Q_PROPERTY(bool blackout READ blackout NOTIFY changed)
    Q_PROPERTY(double blackoutLevel READ blackoutLevel NOTIFY changed)
    Q_PROPERTY(double intensity READ intensity NOTIFY changed)
    Q_PROPERTY(double intensityLevel READ intensityLevel NOTIFY changed)
    Q_PROPERTY(bool freeze READ freeze NOTIFY changed)
    Q_PROPERTY(QString test READ test NOTIFY changed)
    Q_PROPERTY(bool ownClock READ ownClock NOTIFY changed)
    /// Per fixture id with an override: {"test": name, "muted": bool, "identify": bool}.
    Q_PROPERTY(QVariantMap fixtures READ fixtures NOTIFY changed)
    Q_PROPERTY(int mutedCount READ mutedCount NOTIFY changed)
    Q_PROPERTY(int identifiedCount READ identifiedCount NOTIFY changed)
    Q_PROPERTY(int testedCount READ testedCount NOTIFY changed)
    /// Whether anything differs from the plain video.
    Q_PROPERTY(bool active READ isActive NOTIFY changed)
    /// The fade the window's blackout and intensity controls ask for, in seconds.
    Q_PROPERTY(double fadeSeconds READ fadeSeconds WRITE setFadeSeconds NOTIFY fadeSecondsChanged)
    Q_PROPERTY(QStringList patterns READ patterns CONSTANT)

public:
    static constexpr double kIdentifySeconds = 5.0;

    explicit OutputModel(QObject *parent = nullptr);

    [[nodiscard]] bool blackout() const { return m_state.blackout; }
    [[nodiscard]] double blackoutLevel() const { return m_state.blackoutLevel; }
    [[nodiscard]] double intensity() const { return m_state.intensity; }
    [[nodiscard]] double intensityLevel() const { return m_state.intensityLevel; }
    [[nodiscard]] bool freeze() const { return m_state.freeze; }
    [[nodiscard]] QString test() const { return m_state.test; }
    [[nodiscard]] bool ownClock() const { return m_state.ownClock; }
    [[nodiscard]] QVariantMap fixtures() const { return m_fixtures; }
    [[nodiscard]] int mutedCount() const { return m_mutedCount; }
    [[nodiscard]] int identifiedCount() const { return m_identifiedCount; }
    [[nodiscard]] int testedCount() const { return m_testedCount; }
    [[nodiscard]] bool isActive() const;
    [[nodiscard]] double fadeSeconds() const { return m_fadeSeconds; }
    void setFadeSeconds(double seconds);
    [[nodiscard]] static QStringList patterns();

    /// With the fade of fadeSeconds.
    Q_INVOKABLE void setBlackout(bool on);
    Q_INVOKABLE void setIntensity(double level);
    Q_INVOKABLE void setFreeze(bool on);
    Q_INVOKABLE void setTest(const QString &pattern);
    /// Flashes the fixture for kIdentifySeconds; again while it flashes: stops it.
    Q_INVOKABLE void toggleIdentify(const QString &fixtureId);
    Q_INVOKABLE void setFixtureTest(const QString &fixtureId, const QString &pattern);
    Q_INVOKABLE void setFixtureMuted(const QString &fixtureId, bool muted);
    /// Ends every override: what the window's "Clear All" does.
    Q_INVOKABLE void clearAll();

Q_SIGNALS:
    void changed();
    void fadeSecondsChanged();

private:
    void onOutput(const Message<MessageCatalog::Event::Output> &message);
    void publishFixture(const QString &fixtureId, const auto &apply);

    MessagePayload<MessageCatalog::Event::Output> m_state;
    QVariantMap m_fixtures;
    int m_mutedCount = 0;
    int m_identifiedCount = 0;
    int m_testedCount = 0;
    double m_fadeSeconds = 0.0;
};

/// The application's output model as the QML singleton "OutputControls". A foreign type, so that
/// the engine takes the application's object (QmlSingleton) instead of making one of its own.
struct OutputControlsSingleton
{
    Q_GADGET
    QML_FOREIGN(OutputModel)
    QML_NAMED_ELEMENT(OutputControls)
    QML_SINGLETON

public:
    static OutputModel *create(QQmlEngine *, QJSEngine *engine);
};
