#include "commandpacer.h"

#include <QTimer>

CommandPacer::CommandPacer(Sender send, QObject *parent)
    : QObject(parent)
    , m_send(std::move(send))
    , m_flush(new QTimer(this))
{
    // Often enough that a held command waits at most half an interval beyond its due time.
    m_flush->setInterval(kIntervalMs / 2);
    connect(m_flush, &QTimer::timeout, this, [this] { sendDue(false); });
}

void CommandPacer::setPacing(bool pacing)
{
    if (m_pacing == pacing)
        return;
    m_pacing = pacing;
    if (!m_pacing) {
        sendDue(true);
        m_fixtures.clear();
    }
}

void CommandPacer::submit(const FixtureCommand &message)
{
    if (!m_pacing) {
        m_send(message);
        return;
    }
    // A removal goes out at once, and a placement held from before it must not follow it: that
    // would give the library back what it was told to drop.
    if (message.header.action != MessageCatalog::Action::Apply) {
        m_fixtures.remove(message.payload.fixtureId);
        m_send(message);
        return;
    }
    Fixture &fixture = m_fixtures[message.payload.fixtureId];
    if (!fixture.lastSent.isValid() || fixture.lastSent.hasExpired(kIntervalMs)) {
        fixture.held.reset();
        fixture.lastSent.start();
        m_send(message);
        return;
    }
    fixture.held = message;
    if (!m_flush->isActive())
        m_flush->start();
}

void CommandPacer::sendDue(bool all)
{
    bool holding = false;
    for (Fixture &fixture : m_fixtures) {
        if (!fixture.held)
            continue;
        if (all || fixture.lastSent.hasExpired(kIntervalMs)) {
            const FixtureCommand message = *fixture.held;
            fixture.held.reset();
            fixture.lastSent.start();
            m_send(message);
        } else {
            holding = true;
        }
    }
    if (!holding)
        m_flush->stop();
}
