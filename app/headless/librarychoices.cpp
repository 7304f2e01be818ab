/*
 * Links the settings to the message bus in both directions: choices go out as commands, the
 * library's state and source lists come back as events. The timer repeats a state request until
 * the first event arrives; libraryAnswered() then publishes all the choices, and later setting
 * changes are sent as they happen. m_answered holds back anything earlier, m_ready limits ready()
 * to one emission, and m_firstSource stands in for a missing primary source during the run.
 */
#include "librarychoices.h"

#include <QLoggingCategory>
#include <QTimer>

#include <libtez/video/mediasourceurl.h>

#include "app/settings.h"
#include "app/showcontrol/videolossoutputs.h"

using namespace MessageCatalog;

Q_STATIC_LOGGING_CATEGORY(lcHeadless, "app.headless")

LibraryChoices::LibraryChoices(Settings *settings, QObject *parent)
    : QObject(parent), m_settings(settings), m_poll(new QTimer(this))
{
    subscribe<Event::NetworkState>(this, &LibraryChoices::onNetworkState);
    subscribe<Event::VideoBackend>(this, &LibraryChoices::onVideoBackend);
    m_poll->setInterval(kPollIntervalMs);
    // The timer has two paces: every 100 ms until the first answer, then every 1000 ms while there
    // is neither a primary source set nor a first source found. With a primary source stored, the
    // first tick after the answer stops it.
    connect(m_poll, &QTimer::timeout, this, [this] {
        // Until the library answers, and then until it lists a source when none is set.
        if (m_answered && (!m_firstSource.isEmpty() || !m_settings->getPrimarySource().isEmpty())) {
            m_poll->stop();
            return;
        }
        if (m_answered)
            m_poll->setInterval(kSourcePollIntervalMs);
        Message<Command::StateRequest> request;
        request.header.action = Action::Apply;
        publish(request);
    });
    connect(settings, &Settings::settingChanged, this, [this](const QString &key) {
        // Nothing is lost by ignoring an early change: libraryAnswered() reads the settings afresh
        // when it publishes them.
        if (!m_answered)
            return;
        if (key == QLatin1StringView(Settings::kEthernetInterfaceKey))
            publishInterface();
        else if (key == QLatin1StringView(Settings::kPrimarySourceKey)
                 || key == QLatin1StringView(Settings::kSecondarySourceKey))
            publishSources();
        else if (key == QLatin1StringView(Settings::kVideoLossOutputKey))
            publishLossOutput();
    });
}

void LibraryChoices::start()
{
    // The first request goes out one interval later, not at once.
    m_poll->start();
}

void LibraryChoices::onNetworkState(const Message<Event::NetworkState> &message)
{
    // Comes before the check below, so that even an event naming the wrong interface sends out the
    // chosen one. With "eth1" chosen, a first report of "eth0" publishes "eth1" and returns; the
    // later report of "eth1" emits ready().
    libraryAnswered();
    if (m_ready)
        return;
    // Until the interface chosen here has reached the network thread, it reports another one.
    const QString chosen = m_settings->getEthernetInterface();
    if (!chosen.isEmpty() && message.payload.interfaceName != chosen)
        return;
    // Set before the signal, so that a further state event cannot emit it twice.
    m_ready = true;
    Q_EMIT ready(message.payload.stateText);
}

void LibraryChoices::onVideoBackend(const Message<Event::VideoBackend> &message)
{
    libraryAnswered();
    // Once a source is known, later lists change nothing, so the run keeps the source it began
    // with.
    if (!m_firstSource.isEmpty() || !m_settings->getPrimarySource().isEmpty())
        return;
    // As the window's source box does without a stored choice: the first source of the video
    // runtime the library lists, for this run.
    for (const SourceEntry &source : message.payload.sources) {
        // A list with nothing but media sources leaves m_firstSource empty, and the timer goes on
        // asking.
        if (MediaSourceUrl::isMediaSource(source.first))
            continue;
        m_firstSource = source.first;
        qCInfo(lcHeadless) << "no primarySource set: using the first source listed,"
                           << m_firstSource;
        // Needs m_firstSource set first, since publishSources() falls back on it.
        publishSources();
        return;
    }
}

void LibraryChoices::libraryAnswered()
{
    if (m_answered)
        return;
    // Every object of the library exists by now: the backend thread answers only after it
    // made them all.
    m_answered = true;
    // The interface goes first and the state request last, so that the reply can already name the
    // chosen interface.
    publishInterface();
    publishSources();
    publishLossOutput();
    if (!m_ready) {
        // The network state that confirms the interface.
        Message<Command::StateRequest> request;
        request.header.action = Action::Apply;
        publish(request);
    }
}

void LibraryChoices::publishInterface()
{
    const QString name = m_settings->getEthernetInterface();
    // Sends no command, so the library keeps the interface it uses; onNetworkState() then accepts
    // whichever one is reported.
    if (name.isEmpty()) {
        qCWarning(lcHeadless) << "no network interface chosen (setting ethernetInterface):"
                              << "the system's default for multicast is used";
        return;
    }
    Message<Command::NetworkController> message;
    message.header.action = Action::Apply;
    message.payload.interfaceName = name;
    publish(message);
    qCInfo(lcHeadless) << "using interface" << name;
}

void LibraryChoices::publishSources()
{
    Message<Command::VideoInput> message;
    message.header.action = Action::Apply;
    message.payload.inputIndex = 0;
    message.payload.primarySource = m_settings->getPrimarySource();
    // The fallback goes into the message only, never into the settings, so a primary source set
    // later takes its place.
    if (message.payload.primarySource.isEmpty())
        message.payload.primarySource = m_firstSource;
    message.payload.secondarySource = m_settings->getSecondarySource();
    // With only a secondary source set the message still goes out, its primary empty.
    if (message.payload.primarySource.isEmpty() && message.payload.secondarySource.isEmpty())
        return;
    publish(message);
    qCInfo(lcHeadless) << "video sources: primary" << message.payload.primarySource
                       << "secondary" << message.payload.secondarySource;
}

void LibraryChoices::publishLossOutput()
{
    // Carries the loss output for input 0 alone; the sources travel in the messages of
    // publishSources().
    Message<Command::VideoInput> message;
    message.header.action = Action::Apply;
    message.payload.inputIndex = 0;
    message.payload.lossOutput = VideoLossOutputs::code(m_settings->getVideoLossOutput());
    publish(message);
}
