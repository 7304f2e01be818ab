#include "availablesourcemodel.h"

#include <QHostAddress>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QTimer>

#include "app/settings.h"

using namespace Qt::StringLiterals;
using namespace MessageCatalog;

Q_STATIC_LOGGING_CATEGORY(lcAvailableSource, "app.availablesource")

AvailableSourceModel::AvailableSourceModel(QObject *parent)
    : AbstractComboBoxModel(parent)
    , m_pollTimer(new QTimer(this))
{
    subscribe<Event::VideoBackend>(this, &AvailableSourceModel::onMessageReceived);
    connect(m_pollTimer, &QTimer::timeout, this, &AvailableSourceModel::poll);
    m_pollTimer->start(kPollIntervalMs);
}

void AvailableSourceModel::setIsSecondary(bool value)
{
    if (m_isSecondary == value)
        return;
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
    if (!match.hasMatch() || !QHostAddress(match.captured(1)).isNull())
        return sourceName;
    return match.captured(2) + u" ("_s + match.captured(3) + u')';
}

void AvailableSourceModel::poll()
{
    if (rowCount() > 0) {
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
    const int countBefore = rowCount();
    for (const SourceEntry &source : message.payload.sources) {
        const QString &name = source.first;
        if (indexOfValue(name) >= 0)
            continue;
        appendEntry(displayName(name), name);
    }
    if (countBefore > 0 || rowCount() == 0)
        return;

    qCDebug(lcAvailableSource) << "trying to get last selected source from settings";
    Settings *settings = Settings::instance();
    const QString remembered =
            m_isSecondary ? settings->getSecondarySource() : settings->getPrimarySource();
    if (remembered.isEmpty()) {
        setCurrentIndex(0);
        return;
    }
    const int index = indexOfValue(remembered);
    qCDebug(lcAvailableSource) << "selecting" << remembered << "as selected source " << index;
    setCurrentIndex(index);
}

void AvailableSourceModel::onIndexChanged()
{
    qCDebug(lcAvailableSource) << "On index changed " << currentIndex();
    const QString value = currentValue();
    if (value.isNull() || value == m_currentSource)
        return;
    m_currentSource = value;

    Message<Command::VideoInput> message;
    message.header.action = Action::Apply;
    if (m_isSecondary)
        message.payload.secondarySource = value;
    else
        message.payload.primarySource = value;
    message.payload.primaryActive = !m_isSecondary;
    message.payload.activeSource = value;

    Settings *settings = Settings::instance();
    if (m_isSecondary)
        settings->setSecondarySource(value);
    else
        settings->setPrimarySource(value);
    publish(message);
}
