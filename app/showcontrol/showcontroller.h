#pragma once

#include <QElapsedTimer>
#include <QObject>

#include <optional>

#include <libtez/messaging/messagedefinitions.h>
#include <libtez/messaging/publisher.h>

#include "fixturechange.h"
#include "outputchange.h"
#include "showstate.h"
#include "sourcerequest.h"

class ShowStateTracker;

/// Turns the checked requests of the remote interfaces into the library's commands, and tells
/// the state they lead to. The library applies commands later, in its own thread, so the
/// expected output is the last reported state with every change sent since applied on top; the
/// next report replaces it. A source choice is remembered the same way for up to
/// kSourceSettleMs, so that two quick presses of SWITCH toggle twice, not back and forth
/// against a stale report.
///
/// Lives in the main thread, where it publishes.
class ShowController : public QObject, public Publisher<MessageCatalog::Command>
{
    Q_OBJECT

public:
    static constexpr qint64 kSourceSettleMs = 2000;

    explicit ShowController(const ShowStateTracker *tracker, QObject *parent = nullptr);

    /// Publishes the change (nothing for an empty one) and returns the output as it will be.
    ShowState::Output applyOutput(const OutputChange &change);
    /// Publishes the change of a fixture and returns the fixture as it will be.
    ShowState::Fixture applyFixture(const FixtureChange &change);
    /// Asks for the source to be on air; publishes nothing when it already is, as far as
    /// known. Returns whether the primary will be on air.
    bool applySource(SourceRequest request);

    [[nodiscard]] ShowState::Output expectedOutput() const;
    [[nodiscard]] bool expectedPrimaryOnAir() const;

private:
    const ShowStateTracker *m_tracker;
    std::optional<ShowState::Output> m_expectedOutput;
    std::optional<bool> m_expectedPrimaryOnAir;
    QElapsedTimer m_sourceRequested;
};
