/*
 * Fills a combo box with video sources from the library's lists and from the settings, keeping two
 * action rows at the end. A choice, made by the user or restored, ends in onIndexChanged(), which
 * stores it and publishes it as a command; the input's reports come back through onVideoState().
 * Both directions share m_currentSource: it prevents repeated sends and is what gets sent again
 * when the input reports that nothing is chosen.
 */
#include "availablesourcemodel.h"

#include <QHostAddress>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QTimer>

#include <utility>

#include <libtez/video/mediasourceurl.h>

#include "app/settings.h"

using namespace Qt::StringLiterals;
using namespace MessageCatalog;

Q_STATIC_LOGGING_CATEGORY(lcAvailableSource, "app.availablesource")

AvailableSourceModel::AvailableSourceModel(QObject *parent)
    : AbstractComboBoxModel(parent)
    , m_pollTimer(new QTimer(this))
{
    subscribe<Event::VideoBackend>(this, &AvailableSourceModel::onMessageReceived);
    subscribe<Event::VideoState>(this, &AvailableSourceModel::onVideoState);
    connect(m_pollTimer, &QTimer::timeout, this, &AvailableSourceModel::poll);
    m_pollTimer->start(kPollIntervalMs);

    // The action rows must exist before addRecentSources() runs, because sourceRows() subtracts
    // them from the row count to find where a source goes.
    appendEntry(tr("Open Media File..."), QString());
    appendEntry(tr("Open Network Stream..."), QString());
    addRecentSources();
    // The other box may add recent sources too.
    connect(Settings::instance(), &Settings::settingChanged, this, [this](const QString &key) {
        if (key == u"recentMediaSources"_s)
            addRecentSources();
    });
}

void AvailableSourceModel::setIsSecondary(bool value)
{
    if (m_isSecondary == value)
        return;
    // The flag is read whenever settings or reports are used, so it has to be set before the first
    // list arrives for the right remembered source to be restored.
    m_isSecondary = value;
    Q_EMIT isSecondaryChanged();
}

QString AvailableSourceModel::displayName(const QString &sourceName)
{
    // The host part runs up to its first dot; the source's own name is the rest in parentheses,
    // which may itself contain parentheses. A host named by its IP address stays whole: its
    // first number alone would name no host and make different hosts look alike.
    static const QRegularExpression pattern(u"^(([^.\\s(]+)\\.[^\\s(]*) \\((.*)\\)$"_s);
    const QRegularExpressionMatch match = pattern.match(sourceName);
    // "STUDIO.local (Cam (2))" is captured as "STUDIO.local", "STUDIO" and "Cam (2)", and shows as
    // "STUDIO (Cam (2))".
    if (!match.hasMatch() || !QHostAddress(match.captured(1)).isNull())
        return sourceName;
    return match.captured(2) + u" ("_s + match.captured(3) + u')';
}

QString AvailableSourceModel::mediaDisplayName(const QString &source, const QString &description)
{
    const MediaSourceUrl media = MediaSourceUrl::parse(source);
    switch (media.kind()) {
    case MediaSourceUrl::Kind::File:
        return tr("File: %1").arg(QFileInfo(media.url().toLocalFile()).fileName());
    case MediaSourceUrl::Kind::Stream:
        return tr("Stream: %1").arg(source);
    case MediaSourceUrl::Kind::Camera:
        return tr("Camera: %1").arg(description.isEmpty() ? media.name() : description);
    case MediaSourceUrl::Kind::Screen:
        return tr("Screen: %1").arg(description.isEmpty() ? media.name() : description);
    case MediaSourceUrl::Kind::None:
        break;
    }
    return displayName(source);
}

AvailableSourceModel::EntryAction AvailableSourceModel::actionAt(int row) const
{
    const int sources = sourceRows();
    // With three sources in rows 0 to 2, row 3 opens a file and row 4 a stream.
    if (row == sources)
        return EntryAction::OpenFile;
    if (row == sources + 1)
        return EntryAction::OpenStream;
    return EntryAction::None;
}

void AvailableSourceModel::chooseFile(const QUrl &file)
{
    if (!file.isLocalFile())
        return;
    chooseMediaSource(MediaSourceUrl::fromFile(file.toLocalFile()));
}

bool AvailableSourceModel::isStreamUrl(const QString &url) const
{
    return MediaSourceUrl::parse(url.trimmed()).kind() == MediaSourceUrl::Kind::Stream;
}

bool AvailableSourceModel::chooseStream(const QString &url)
{
    if (!isStreamUrl(url))
        return false;
    chooseMediaSource(url.trimmed());
    return true;
}

void AvailableSourceModel::chooseMediaSource(const QString &value)
{
    // Listed before the settings change, so that the lookup at the end finds the entry and an
    // addRecentSources() run by settingChanged does not add it again.
    addSource(value, mediaDisplayName(value));
    Settings *settings = Settings::instance();
    QStringList recent = settings->getRecentMediaSources();
    // Taking out earlier copies first moves a source chosen again to the front instead of storing
    // it twice; the cut to kRecentCount then drops the oldest.
    recent.removeAll(value);
    recent.prepend(value);
    settings->setRecentMediaSources(recent.mid(0, kRecentCount));
    setCurrentIndex(indexOfValue(value));
}

void AvailableSourceModel::addSource(const QString &value, const QString &name)
{
    // A value already listed keeps its entry and its name. With three sources a new one goes to
    // row 3, and the action rows move to 4 and 5.
    if (indexOfValue(value) < 0)
        insertEntry(sourceRows(), name, value);
}

void AvailableSourceModel::addRecentSources()
{
    Settings *settings = Settings::instance();
    QStringList sources = settings->getRecentMediaSources().mid(0, kRecentCount);
    // Files and streams stored as either box's choice are listed from the start, so they are
    // restored like the runtime's sources once the library answers.
    sources << settings->getPrimarySource() << settings->getSecondarySource();
    for (const QString &source : std::as_const(sources)) {
        const MediaSourceUrl::Kind kind = MediaSourceUrl::parse(source).kind();
        // A remembered camera, screen or runtime source is left out here and gets its entry only
        // when the library reports it.
        if (kind == MediaSourceUrl::Kind::File || kind == MediaSourceUrl::Kind::Stream)
            addSource(source, mediaDisplayName(source));
    }
}

int AvailableSourceModel::sourceRows() const
{
    return rowCount() - 2; // the action rows
}

void AvailableSourceModel::setSourceState(SourceState state, const QString &reason)
{
    // The reason is compared too, so a source that stays Failed for a new reason still notifies
    // the view.
    if (m_sourceState == state && m_sourceReason == reason)
        return;
    m_sourceState = state;
    m_sourceReason = reason;
    Q_EMIT sourceStateChanged();
}

void AvailableSourceModel::onVideoState(const Message<Event::VideoState> &message)
{
    const auto &state = message.payload;
    const qint32 value = m_isSecondary ? state.secondaryState : state.primaryState;
    // The report carries the state as a plain number; one outside the enum's range is dropped
    // before the cast below.
    if (value < qint32(SourceState::NotChosen) || value > qint32(SourceState::Failed))
        return;
    // A choice made before the input listened (the runtime's first list can come before the
    // input is made) never reached it: it is sent again.
    if (value == qint32(SourceState::NotChosen) && !m_currentSource.isEmpty()) {
        // Returning afterwards leaves the shown state alone, so the box does not fall back to
        // NotChosen while it has a choice.
        sendChoice();
        return;
    }
    setSourceState(SourceState(value), m_isSecondary ? state.secondaryReason : state.primaryReason);
}

void AvailableSourceModel::poll()
{
    // The timer stops itself at the first tick after a list with sources has come.
    if (m_listed) {
        m_pollTimer->stop();
        return;
    }
    // Asks the video backend to publish its source list at once.
    Message<Command::StateRequest> request;
    request.header.action = Action::Apply;
    publish(request);
}

void AvailableSourceModel::onMessageReceived(const Message<Event::VideoBackend> &message)
{
    // An empty list does not count as the first fill, so polling goes on.
    if (message.payload.sources.isEmpty())
        return;
    for (const SourceEntry &source : message.payload.sources) {
        const QString &name = source.first;
        addSource(name, MediaSourceUrl::isMediaSource(name)
                          ? mediaDisplayName(name, source.second)
                          : displayName(name));
    }
    // std::exchange() yields the old m_listed, so firstFill is true for the first list with
    // sources and false for later ones. The entries are added before this, as restoreChoice()
    // looks the remembered source up among them.
    restoreChoice(!std::exchange(m_listed, true));
}

void AvailableSourceModel::restoreChoice(bool firstFill)
{
    if (currentIndex() >= 0)
        return;
    Settings *settings = Settings::instance();
    const QString remembered =
            m_isSecondary ? settings->getSecondarySource() : settings->getPrimarySource();
    if (firstFill)
        qCDebug(lcAvailableSource) << "trying to get last selected source from settings";
    if (remembered.isEmpty()) {
        // Without a remembered source only the first list selects row 0, which is a source by
        // then, not an action.
        if (firstFill)
            setCurrentIndex(0);
        return;
    }
    const int index = indexOfValue(remembered);
    if (firstFill || index >= 0)
        qCDebug(lcAvailableSource) << "selecting" << remembered << "as selected source " << index;
    // A remembered source that is not listed yet gives -1, which leaves nothing chosen, so a later
    // list tries again.
    setCurrentIndex(index);
}

void AvailableSourceModel::onIndexChanged()
{
    qCDebug(lcAvailableSource) << "On index changed " << currentIndex();
    // The action rows have null values: choosing one sends nothing.
    const QString value = currentValue();
    // Going to an action row and back to the same source changes the index but not the value, so
    // nothing is stored or sent again.
    if (value.isNull() || value == m_currentSource)
        return;
    // Set before sendChoice(), which takes the source from this member.
    m_currentSource = value;
    // Tried afresh: what was reported of the source before no longer holds.
    setSourceState(SourceState::Opening, QString());

    Settings *settings = Settings::instance();
    if (m_isSecondary)
        settings->setSecondarySource(value);
    else
        settings->setPrimarySource(value);
    sendChoice();
}

void AvailableSourceModel::sendChoice()
{
    Message<Command::VideoInput> message;
    message.header.action = Action::Apply;
    // Only this box's field is filled in; the other keeps its default, since the model knows just
    // its own choice.
    if (m_isSecondary)
        message.payload.secondarySource = m_currentSource;
    else
        message.payload.primarySource = m_currentSource;
    message.payload.primaryActive = !m_isSecondary;
    message.payload.activeSource = m_currentSource;
    publish(message);
}
