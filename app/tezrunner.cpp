/*
 * Builds the library in whichever thread calls run(), starts it, then passes stop requests down
 * and its aboutToStop signal up.
 */
#include "tezrunner.h"

#include <QThread>

#include <libtez/output/fixturepool.h>
#include <libtez/tezinstance.h>
#include <libtez/video/mediabackend.h>

Q_LOGGING_CATEGORY(lcTezRunner, "app.tezrunner")

void TezRunner::run()
{
    qCDebug(lcTezRunner) << "Backend starting in thread:" << QThread::currentThread();
    m_backend = new MediaBackend(this); // a child; re-parented to the instance below
    m_instance = new TezInstance(this, m_backend.data()); // a child
    connect(m_instance, &TezInstance::aboutToStop, this, &TezRunner::aboutToStop);
    // Limits go in before the start, so normal operation begins with them in force.
    m_instance->fixturePool()->setMaximumFixtureCount(m_limits.count);
    m_instance->fixturePool()->setMaximumCreationsPerSecond(m_limits.creationsPerSecond);
    m_instance->startNormalOperation();
}

void TezRunner::requestStop()
{
    // Null before run() and once the instance is deleted; the request then does nothing.
    if (m_instance)
        m_instance->requestStop();
}
