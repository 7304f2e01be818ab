#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>

#include <libtez/messaging/publisher.h>

class MediaBackend;
class TezInstance;

/// Builds and starts the library the way the application's backend runner does (a MediaBackend,
/// a TezInstance with this runner as parent, startNormalOperation()) and logs the library's
/// state: peer election, fixtures, streams, the network state, the first pixel data after each
/// stream start and, when asked, every master health packet. The interface and the sources are chosen with the
/// bus commands the application's models publish, before the network thread starts.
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
    };

    explicit HostRunner(const Options &options);

signals:
    /// The network thread has finished after requestStop(); the runner is to be deleted.
    void aboutToStop();

public slots:
    void run();
    void requestStop();

private:
    void connectLog();
    void publishChoices();

    const Options m_options;
    QPointer<TezInstance> m_instance;
    QPointer<MediaBackend> m_backend;
    // Set when the streams start, cleared by the first frame after that which wrote pixel
    // datagrams (seen in the video input's thread), counted from m_sentAtStart on.
    std::atomic<bool> m_awaitingData = false;
    std::atomic<qint64> m_sentAtStart = 0;
};
