/*
 * Combines partial changes to a fixture's overrides and turns the result into a library command or
 * a predicted fixture state. An unset optional means "leave as it is" throughout.
 */
#include "fixturechange.h"

#include <cmath>

using namespace MessageCatalog;

void FixtureChange::merge(const FixtureChange &later)
{
    Q_ASSERT(later.fixtureId == fixtureId);
    if (later.test)
        test = later.test;
    if (later.muted)
        muted = later.muted;
    if (later.identifySeconds)
        identifySeconds = later.identifySeconds;
}

Message<Command::FixtureOutput> FixtureChange::toCommand() const
{
    Message<Command::FixtureOutput> message;
    message.header.action = Action::Apply;
    auto &payload = message.payload;
    payload.fixtureId = qint64(fixtureId);
    // The extra flag keeps an explicit value, such as muted set to false, distinct from a field
    // that was not asked for.
    if (test) {
        payload.setTest = true;
        payload.test = *test;
    }
    if (muted) {
        payload.setMuted = true;
        payload.muted = *muted;
    }
    // The command's 0 means "no change", a negative number "stop".
    if (identifySeconds)
        payload.identifySeconds = *identifySeconds > 0.0 ? *identifySeconds : -1.0;
    return message;
}

ShowState::Fixture FixtureChange::appliedTo(ShowState::Fixture fixture) const
{
    if (test)
        fixture.test = *test;
    if (muted)
        fixture.muted = *muted;
    // 2.5 s becomes 2500 ms and 0 ends the flash; the 3600 s maximum gives 3600000, well within 32
    // bits.
    if (identifySeconds)
        fixture.identifyRemainingMs = qint32(std::lround(*identifySeconds * 1000.0));
    return fixture;
}
