/*
 * Publishes commands for the output, the fixtures and the choice of source, and bridges the time
 * until the tracker reports their effect. Output and source each have an optional expectation that
 * stands in for the reported state; the tracker's reports clear it. Fixture changes keep no
 * expectation.
 */
#include "showcontroller.h"

#include "showcontrollogging.h"
#include "showstatetracker.h"

using namespace MessageCatalog;

ShowController::ShowController(const ShowStateTracker *tracker, QObject *parent)
    : QObject(parent), m_tracker(tracker)
{
    // A report of the output always ends its expectation. A report of the sources does so only
    // when it agrees; one that still shows the old source leaves the expectation to run out.
    connect(tracker, &ShowStateTracker::reported, this, [this](ShowState::Section section) {
        if (section == ShowState::Section::Output)
            m_expectedOutput.reset();
        else if (section == ShowState::Section::Sources && m_expectedPrimaryOnAir
                 && m_tracker->state().sources.primaryOnAir == *m_expectedPrimaryOnAir)
            m_expectedPrimaryOnAir.reset();
    });
}

ShowState::Output ShowController::expectedOutput() const
{
    return m_expectedOutput.value_or(m_tracker->state().output);
}

bool ShowController::expectedPrimaryOnAir() const
{
    // isValid() comes first, as elapsed() means nothing on a timer never started.
    if (m_expectedPrimaryOnAir && m_sourceRequested.isValid()
        && m_sourceRequested.elapsed() < kSourceSettleMs)
        return *m_expectedPrimaryOnAir;
    return m_tracker->state().sources.primaryOnAir;
}

ShowState::Output ShowController::applyOutput(const OutputChange &change)
{
    if (change.isEmpty())
        return expectedOutput();
    // Builds on the earlier expectation, so a blackout followed at once by a new intensity returns
    // both.
    const ShowState::Output expected = change.appliedTo(expectedOutput());
    publish(change.toCommand());
    m_expectedOutput = expected;
    return expected;
}

ShowState::Fixture ShowController::applyFixture(const FixtureChange &change)
{
    // An id the tracker does not know gives a default fixture, so the id is set afterwards.
    ShowState::Fixture fixture = m_tracker->state().fixtures.value(change.fixtureId);
    fixture.id = change.fixtureId;
    if (!change.isEmpty())
        publish(change.toCommand());
    return change.appliedTo(fixture);
}

bool ShowController::applySource(SourceRequest request)
{
    const bool primaryNow = expectedPrimaryOnAir();
    const bool primaryWanted = request == SourceRequest::Switch ? !primaryNow
                                                                : request == SourceRequest::Primary;
    // The command can only change over, so sending it now would take the wanted source off air.
    if (primaryWanted == primaryNow)
        return primaryNow;
    // The input's failover goes to the other source, as the window's SWITCH asks for it.
    Message<Command::VideoInput> message;
    message.header.action = Action::Apply;
    message.payload.inputIndex = 0;
    message.payload.initiateFailover = true;
    publish(message);
    qCInfo(lcShowControl) << "remote control asks for the"
                          << (primaryWanted ? "primary" : "secondary") << "source on air";
    m_expectedPrimaryOnAir = primaryWanted;
    m_sourceRequested.start();
    return primaryWanted;
}
