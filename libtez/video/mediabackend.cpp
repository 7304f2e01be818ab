/*
 * Keeps a list of this machine's cameras and screens and publishes it, while making and removing
 * inputs is passed on to the NdiBackend. Device and screen signals lead to updateMediaSources(),
 * which builds the list afresh and calls serializeState() only when it differs from
 * m_mediaSources. A state request is answered from the stored list, without listing the devices
 * again.
 */
#include "mediabackend.h"

#include <QCameraDevice>
#include <QGuiApplication>
#include <QMediaDevices>
#include <QScreen>

#include <libtez/video/mediasourceurl.h>
#include <libtez/video/ndibackend.h>

using namespace Qt::StringLiterals;
using namespace MessageCatalog;

MediaBackend::MediaBackend(QObject *parent)
    : VideoBackend(parent)
    , m_ndiBackend(new NdiBackend(this))
    , m_mediaDevices(new QMediaDevices(this))
{
    connect(m_mediaDevices, &QMediaDevices::videoInputsChanged, this,
            &MediaBackend::updateMediaSources);
    // Screens exist only for a program with a display; their signals come from its thread.
    if (auto *application = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        connect(application, &QGuiApplication::screenAdded, this,
                &MediaBackend::updateMediaSources);
        connect(application, &QGuiApplication::screenRemoved, this,
                &MediaBackend::updateMediaSources);
    }
    subscribe<Command::StateRequest>(this, &MediaBackend::onStateRequest);
    // m_mediaSources starts empty, so this first listing publishes only if a camera or screen is
    // found.
    updateMediaSources();
}

MediaBackend::~MediaBackend() = default;

VideoInput *MediaBackend::createInput(int index)
{
    return m_ndiBackend->createInput(index);
}

void MediaBackend::setSourceList(int inputIndex, QList<QString> sources)
{
    Q_UNUSED(inputIndex);
    Q_UNUSED(sources);
}

void MediaBackend::removeVideoInput(VideoInput *input)
{
    // createInput() got the input from this backend, so its removal has to go there too.
    m_ndiBackend->removeVideoInput(input);
}

void MediaBackend::serializeState()
{
    Message<Event::VideoBackend> message;
    message.header.action = qint32(Action::Apply);
    message.payload.inputIndex = 0;
    message.payload.sources = m_mediaSources;
    message.payload.sourceInfos = m_mediaSources;
    publish(message);
}

void MediaBackend::updateMediaSources()
{
    QList<SourceEntry> sources;
    const QList<QCameraDevice> cameras = QMediaDevices::videoInputs();
    for (const QCameraDevice &camera : cameras)
        sources.append({ MediaSourceUrl::fromCamera(camera.id()), camera.description() });
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        const QList<QScreen *> screens = QGuiApplication::screens();
        for (const QScreen *screen : screens) {
            // A screen DP-1 of model X27 is described as "DP-1 (X27)", or as "DP-1" when the model
            // is empty. The stored form takes the name alone, by which MediaPlayback::openScreen()
            // finds the screen.
            const QString description = screen->model().isEmpty()
                    ? screen->name()
                    : u"%1 (%2)"_s.arg(screen->name(), screen->model());
            sources.append({ MediaSourceUrl::fromScreen(screen->name()), description });
        }
    }
    // Lists are compared entry by entry, so the same devices in another order count as a change.
    if (sources == m_mediaSources)
        return;
    m_mediaSources = sources;
    serializeState();
}

void MediaBackend::onStateRequest(const Message<Command::StateRequest> &message)
{
    Q_UNUSED(message);
    serializeState();
}
