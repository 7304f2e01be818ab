#pragma once

#include <QList>
#include <QMap>
#include <QMetaType>
#include <QString>
#include <QVariantMap>

#include <libtez/messaging/message.h>
#include <libtez/messaging/messagedefinitions.h>
#include <libtez/tez_export.h>
#include <libtez/video/ndisourceinfo.h>
#include <libtez/video/videobackend.h>

class QTimer;

/// The video backend of network video sources: owns one finder of the video runtime, scans it
/// every 500 ms, keeps the table of the sources it sees (by name), tells its inputs and the
/// application when the table changes, and makes the video inputs, which follow the table.
/// Without a finder (the runtime could not make one) it lists nothing, and its inputs still
/// play media sources. Lives in the backend thread; every finder call happens there.
class TEZ_EXPORT NdiBackend : public VideoBackend
{
    Q_OBJECT

public:
    /// One source as the finder reports it.
    using SourceInfo = NdiSourceInfo;

    explicit NdiBackend(QObject *parent = nullptr);
    ~NdiBackend() override;

    /// The input with this index: the stored one, or a new VideoInput child of this backend that
    /// follows the source table. Its thread is not started.
    VideoInput *createInput(int index) override;

    /// Asks the finder for changes (waiting up to timeoutMs); on a change of any name or URL
    /// address, or a source gone, emits sourcesChanged and publishes the table.
    void scanForSources(unsigned timeoutMs);

Q_SIGNALS:
    void statisticsUpdated(QVariantMap stats);
    void sourcesChanged(QMap<QString, NdiBackend::SourceInfo> sources);

public Q_SLOTS:
    /// Accepted and ignored: the finder decides which sources exist.
    void setSourceList(int inputIndex, QList<QString> sources) override;
    /// Publishes Event::VideoBackend with the table in name order.
    void serializeState();
    void removeVideoInput(VideoInput *input) override;
    /// For an input's destroyed signal: forgets it without touching it.
    void forgetInput();
    virtual void updateSources();
    void onMessageReceived(const Message<MessageCatalog::Command::VideoBackend> &message);

private:
    void onStateRequest(const Message<MessageCatalog::Command::StateRequest> &message);

    QMap<QString, SourceInfo> m_sources;
    void *m_finder = nullptr; // the runtime's finder handle; null if it could not be made
    QMap<int, VideoInput *> m_inputs;
    QTimer *m_discoveryTimer = nullptr;
};
