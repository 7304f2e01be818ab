/*
 * Polls the video runtime's finder on a timer and keeps a table, by name, of what it reports. A
 * scan that alters the table signals it to the inputs first and then publishes it as an event; a
 * state request publishes it as it stands. Inputs are kept by index and leave that map on removal
 * or destruction. Neither container has a lock, so this relies on running in the backend's own
 * thread.
 */
#include "ndibackend.h"

#include <QSet>
#include <QTimer>

#include <libtez/video/ndiruntime.h>

using namespace Qt::StringLiterals;
using namespace MessageCatalog;

Q_STATIC_LOGGING_CATEGORY(lcNdiBackend, "libtez.ndibackend")

namespace {

constexpr int kDiscoveryIntervalMs = 500;

NDIlib_find_instance_t finderOf(void *handle)
{
    return static_cast<NDIlib_find_instance_t>(handle);
}

} // namespace

NdiBackend::NdiBackend(QObject *parent) : VideoBackend(parent)
{
    qRegisterMetaType<NdiSourceInfo>();
    qRegisterMetaType<QMap<QString, NdiSourceInfo>>();

    // Null settings: the runtime's default finder.
    m_finder = NDIlib_find_create_v2(nullptr);
    if (!m_finder)
        qCWarning(lcNdiBackend) << "the video runtime could not make a source finder;"
                                << "no sources will be listed";

    m_discoveryTimer = new QTimer(this);
    m_discoveryTimer->setInterval(kDiscoveryIntervalMs);
    connect(m_discoveryTimer, &QTimer::timeout, this, &NdiBackend::updateSources);
    m_discoveryTimer->start();

    subscribe<Command::VideoBackend>(this, &NdiBackend::onMessageReceived);
    subscribe<Command::StateRequest>(this, &NdiBackend::onStateRequest);
}

NdiBackend::~NdiBackend()
{
    if (m_finder)
        NDIlib_find_destroy(finderOf(m_finder));
}

VideoInput *NdiBackend::createInput(int index)
{
    Q_ASSERT(thread() == QThread::currentThread());
    if (VideoInput *input = m_inputs.value(index))
        return input;
    auto *input = new VideoInput(index, this);
    // Keeps the map free of dangling pointers when an input is deleted by other means than
    // removeVideoInput().
    connect(input, &QObject::destroyed, this, &NdiBackend::forgetInput);
    connect(this, &NdiBackend::sourcesChanged, input, &VideoInput::setSourceInfo);
    // The table is otherwise handed over only on a change: an input made after the scans
    // found everything would wait for the next change to learn any source.
    input->setSourceInfo(m_sources);
    m_inputs.insert(index, input);
    return input;
}

void NdiBackend::setSourceList(int inputIndex, QList<QString> sources)
{
    Q_UNUSED(inputIndex);
    Q_UNUSED(sources);
}

void NdiBackend::serializeState()
{
    Message<Event::VideoBackend> message;
    message.header.action = qint32(Action::Apply);
    message.payload.inputIndex = 0;
    for (const SourceInfo &info : std::as_const(m_sources))
        message.payload.sources.append({ info.name, info.urlAddress });
    message.payload.sourceInfos = message.payload.sources;
    publish(message);
}

// The entry goes at once, while the object lives on until the event loop deletes it, so
// createInput() with the same index makes a new input in between. The old one's later destroyed
// signal then matches no entry, because forgetInput() compares addresses and not indexes.
void NdiBackend::removeVideoInput(VideoInput *input)
{
    // Only an input of its own: another backend's is that one's to delete.
    if (input && m_inputs.removeIf([input](const auto &entry) { return entry.value() == input; }))
        input->deleteLater();
}

void NdiBackend::forgetInput()
{
    // Called from the input's QObject destructor: compare addresses only.
    const QObject *gone = sender();
    m_inputs.removeIf([gone](const auto &entry) {
        return static_cast<const QObject *>(entry.value()) == gone;
    });
}

void NdiBackend::updateSources()
{
    // A zero wait keeps the timer from blocking the backend thread; news is picked up on a later
    // tick.
    scanForSources(0);
}

void NdiBackend::onMessageReceived(const Message<Command::VideoBackend> &message)
{
    if (message.header.action != qint32(Action::Apply) || message.payload.sources.isEmpty())
        return;
    QList<QString> names;
    names.reserve(message.payload.sources.size());
    for (const SourceEntry &entry : message.payload.sources)
        names.append(entry.first);
    setSourceList(message.payload.inputIndex, names);
}

void NdiBackend::onStateRequest(const Message<Command::StateRequest> &message)
{
    Q_UNUSED(message);
    serializeState();
}

void NdiBackend::scanForSources(unsigned timeoutMs)
{
    // False means nothing changed within the wait, so the table stays as it is rather than being
    // emptied.
    if (!m_finder || !NDIlib_find_wait_for_sources(finderOf(m_finder), timeoutMs))
        return;
    uint32_t count = 0;
    const NDIlib_source_t *reported = NDIlib_find_get_current_sources(finderOf(m_finder), &count);
    // A null list counts as no sources, so every stored one is removed below.
    if (!reported)
        count = 0;

    // The names are taken before the loop inserts into the table, so that the sources gone can be
    // told afterwards. With A and B stored, and B at a new address and C reported, B and C set
    // changed, A ends up in removed, and one signal and one publication follow.
    const QList<QString> oldNameList = m_sources.keys();
    const QSet<QString> oldNames(oldNameList.cbegin(), oldNameList.cend());
    QSet<QString> newNames;
    bool changed = false;
    for (uint32_t i = 0; i < count; ++i) {
        const SourceInfo info { QString::fromUtf8(reported[i].p_ndi_name),
                                QString::fromUtf8(reported[i].p_url_address) };
        newNames.insert(info.name);
        const auto stored = m_sources.constFind(info.name);
        if (stored == m_sources.cend() || stored->urlAddress != info.urlAddress)
            changed = true;
        m_sources.insert(info.name, info);
    }
    const QSet<QString> removed = oldNames - newNames;
    for (const QString &name : removed)
        m_sources.remove(name);

    if (!removed.isEmpty() || changed) {
        Q_EMIT sourcesChanged(m_sources);
        serializeState();
    }
}
