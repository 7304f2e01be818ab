#pragma once

#include <QList>
#include <QString>

#include <libtez/messaging/message.h>
#include <libtez/messaging/messagedefinitions.h>
#include <libtez/tez_export.h>
#include <libtez/video/videobackend.h>

class NdiBackend;
class QMediaDevices;

/// The video backend of every kind of source: the network video runtime's sources through the
/// NdiBackend it owns, and the media sources of this machine, its capture devices (following
/// hot-plugging) and its screens. Files and network streams are not listed: any file or stream
/// URL chosen is played as it is.
///
/// Media sources are published as Event::VideoBackend of their own (the runtime's sources keep
/// theirs), each entry the source's stored form (MediaSourceUrl) and its description, on every
/// change and on Command::StateRequest. Its inputs are the runtime backend's; they play every
/// kind of source (VideoInput). Lives in the backend thread.
class TEZ_EXPORT MediaBackend : public VideoBackend
{
    Q_OBJECT

public:
    explicit MediaBackend(QObject *parent = nullptr);
    ~MediaBackend() override;

    VideoInput *createInput(int index) override;
    [[nodiscard]] NdiBackend *ndiBackend() const { return m_ndiBackend; }
    /// The listed capture devices and screens: (stored form, description), in listing order.
    [[nodiscard]] QList<SourceEntry> mediaSources() const { return m_mediaSources; }

public Q_SLOTS:
    /// Accepted and ignored, as by the runtime backend.
    void setSourceList(int inputIndex, QList<QString> sources) override;
    void removeVideoInput(VideoInput *input) override;
    /// Publishes the media sources (Event::VideoBackend).
    void serializeState();
    /// Lists the capture devices and screens again; publishes when the list changed.
    void updateMediaSources();

private:
    void onStateRequest(const Message<MessageCatalog::Command::StateRequest> &message);

    NdiBackend *m_ndiBackend; // a child
    QMediaDevices *m_mediaDevices; // a child
    QList<SourceEntry> m_mediaSources;
};
