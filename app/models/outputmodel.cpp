/*
 * Turns calls from the user interface into output and fixture commands, and mirrors the state that
 * comes back. The setters for the output publish a command and leave m_state alone; it changes
 * when an Event::Output message reaches onOutput(), which also rebuilds the per-fixture map and
 * the counts. The fade time is the exception: it is kept here and sent along with blackout and
 * intensity commands. toggleIdentify() and clearAll() act on the last message received.
 */
#include "outputmodel.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "app/qmlsingleton.h"
#include "app/showcontrol/fixturechange.h"
#include "app/showcontrol/fixtureid.h"
#include "app/showcontrol/outputchange.h"
#include "app/showcontrol/testpatterns.h"

using namespace Qt::StringLiterals;
using namespace MessageCatalog;

OutputModel::OutputModel(QObject *parent) : QObject(parent)
{
    subscribe<Event::Output>(this, &OutputModel::onOutput);
}

OutputModel *OutputControlsSingleton::create(QQmlEngine *, QJSEngine *engine)
{
    return QmlSingleton<OutputModel, OutputControlsSingleton>::create(engine);
}

bool OutputModel::isActive() const
{
    // A blackout that is switched off but still at level 0.3 counts as active, and so does an
    // intensity of 0.99.
    return m_state.blackout || m_state.blackoutLevel > 0.0 || m_state.intensityLevel < 1.0
            || m_state.freeze || m_state.test != u"off"_s || !m_state.fixtures.isEmpty();
}

void OutputModel::setFadeSeconds(double seconds)
{
    // NaN would pass through std::clamp() and, being equal to nothing, would signal a change on
    // every call. Infinity becomes 0 as well, not the maximum.
    seconds = std::isfinite(seconds)
            ? std::clamp(seconds, 0.0, OutputChange::kMaximumFadeSeconds)
            : 0.0;
    if (seconds == m_fadeSeconds)
        return;
    m_fadeSeconds = seconds;
    Q_EMIT fadeSecondsChanged();
}

QStringList OutputModel::patterns()
{
    return TestPatterns::names();
}

void OutputModel::setBlackout(bool on)
{
    OutputChange change;
    change.blackout = on;
    change.blackoutFadeSeconds = m_fadeSeconds;
    publish(change.toCommand());
}

void OutputModel::setIntensity(double level)
{
    // A level that is not finite is dropped, while one out of range is clamped: 1.4 is sent as
    // 1.0.
    if (!std::isfinite(level))
        return;
    OutputChange change;
    change.intensity = std::clamp(level, 0.0, 1.0);
    change.intensityFadeSeconds = m_fadeSeconds;
    publish(change.toCommand());
}

void OutputModel::setFreeze(bool on)
{
    OutputChange change;
    change.freeze = on;
    publish(change.toCommand());
}

void OutputModel::setTest(const QString &pattern)
{
    if (!TestPatterns::isName(pattern))
        return;
    OutputChange change;
    change.test = pattern;
    publish(change.toCommand());
}

void OutputModel::publishFixture(const QString &fixtureId, const auto &apply)
{
    // Text that is no id, or the id 0, ends the call before apply runs, so nothing is published.
    // Otherwise apply fills in the one field its caller wants changed.
    const std::optional<quint64> id = FixtureId::parse(fixtureId);
    if (!id || *id == 0)
        return;
    FixtureChange change;
    change.fixtureId = *id;
    apply(change);
    publish(change.toCommand());
}

void OutputModel::toggleIdentify(const QString &fixtureId)
{
    // A fixture without an entry yields an empty map and so false, which starts the flashing. Two
    // calls before the next message read the same state and send the same request.
    const bool flashing = m_fixtures.value(fixtureId).toMap().value(u"identify"_s).toBool();
    publishFixture(fixtureId, [flashing](FixtureChange &change) {
        change.identifySeconds = flashing ? 0.0 : kIdentifySeconds;
    });
}

void OutputModel::setFixtureTest(const QString &fixtureId, const QString &pattern)
{
    if (!TestPatterns::isName(pattern))
        return;
    publishFixture(fixtureId, [&pattern](FixtureChange &change) { change.test = pattern; });
}

void OutputModel::setFixtureMuted(const QString &fixtureId, bool muted)
{
    publishFixture(fixtureId, [muted](FixtureChange &change) { change.muted = muted; });
}

void OutputModel::clearAll()
{
    OutputChange change;
    change.blackout = false;
    change.intensity = 1.0;
    change.freeze = false;
    change.test = u"off"_s;
    publish(change.toCommand());
    // Only fixtures listed in the last message are reset. The list itself is not emptied here;
    // that is left to the next message.
    for (const FixtureOverride &entry : std::as_const(m_state.fixtures)) {
        FixtureChange fixture;
        fixture.fixtureId = quint64(entry.fixtureId);
        fixture.test = u"off"_s;
        fixture.muted = false;
        fixture.identifySeconds = 0.0;
        publish(fixture.toCommand());
    }
}

void OutputModel::onOutput(const Message<Event::Output> &message)
{
    m_state = message.payload;
    m_fixtures.clear();
    m_mutedCount = m_identifiedCount = m_testedCount = 0;
    for (const FixtureOverride &entry : std::as_const(m_state.fixtures)) {
        // An entry with an empty test, muted, and 1500 ms of identifying left is stored as test
        // off, muted and identify both true; it raises the muted and identified counts but not the
        // tested one.
        const bool tested = !entry.test.isEmpty() && entry.test != u"off"_s;
        const bool identified = entry.identifyRemainingMs > 0;
        m_mutedCount += entry.muted ? 1 : 0;
        m_identifiedCount += identified ? 1 : 0;
        m_testedCount += tested ? 1 : 0;
        m_fixtures.insert(FixtureId::format(quint64(entry.fixtureId)),
                          QVariantMap { { u"test"_s, tested ? entry.test : u"off"_s },
                                        { u"muted"_s, entry.muted },
                                        { u"identify"_s, identified } });
    }
    // Emitted last, so that listeners find the state, map and counts in agreement.
    Q_EMIT changed();
}
