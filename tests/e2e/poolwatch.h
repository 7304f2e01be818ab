#pragma once

#include <QObject>

#include <libtez/messaging/subscriber.h>

namespace E2e {

/// Tells when the library of this process is up: its fixture pool reports on the bus.
class PoolWatch : public QObject, public Subscriber<MessageCatalog::Event>
{
public:
    PoolWatch() { subscribe<MessageCatalog::Event::FixturePool>(this, &PoolWatch::onPool); }
    int reports = 0;

private:
    void onPool(const Message<MessageCatalog::Event::FixturePool> &) { ++reports; }
};

} // namespace E2e
