#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <optional>
#include <utility>

#include <libtez/messaging/fixturesettings.h>
#include <libtez/messaging/publisher.h>

class MediaBackend;
class TezInstance;

/// Builds and starts the library the way the application's backend runner does (a MediaBackend,
/// a TezInstance with this runner as parent, startNormalOperation()) and logs the library's
/// state: peer election, fixtures, streams, the network state, the first pixel data after each
/// stream start, whether it follows a master's show state and, when asked, every master health
/// packet. The interface and the sources are chosen with the
/// bus commands the application's models publish, before the network thread starts.
///
/// Takes commands from standard input (placements, blackout, test pattern) as a show operator
/// would give them.
///
/// A worker: created without parent, moved to the backend thread before it starts; run() and
/// requestStop() run there. Deleting it deletes the whole library tree (its children).
class HostRunner : public QObject, public Publisher<MessageCatalog::Command>
{
    Q_OBJECT

public:
    struct Options
    {
        QString interfaceName;
        QString primarySource;
        QString secondarySource;
        bool logHealth = false;
        /// Placements commanded at the start, as the application's layout commands them.
        QList<std::pair<quint64, FixtureSettings>> placements;
    };

    explicit HostRunner(const Options &options);

    /// "id:x,y[,rotation[,zoom]]": the id as 0x and hexadecimal digits, else decimal, never 0.
    [[nodiscard]] static std::optional<std::pair<quint64, FixtureSettings>>
    parsePlacement(const QString &text);

signals:
    /// The network thread has finished after requestStop(); the runner is to be deleted.
    void aboutToStop();

public slots:
    void run();
    void requestStop();
    /// One line of standard input: "place id:x,y[,rotation[,zoom]]", "blackout on|off
    /// [fade seconds]" or "test <pattern>", published as the application's commands; answered
    /// with a "command" line.
    void handleCommand(const QString &line);

private:
    void connectLog();
    void publishChoices();
    void publishPlacement(quint64 id, const FixtureSettings &placement);

    const Options m_options;
    QPointer<TezInstance> m_instance;
    QPointer<MediaBackend> m_backend;
    // Set when the streams start, cleared by the first frame after that which wrote pixel
    // datagrams (seen in the video input's thread), counted from m_sentAtStart on.
    std::atomic<bool> m_awaitingData = false;
    std::atomic<qint64> m_sentAtStart = 0;
};
