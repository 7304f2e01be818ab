#pragma once

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>

#include "app/backendinterface.h"
#include "app/models/ethernetinterfacemodel.h"
#include "app/models/modelstack.h"
#include "app/qmlregistrations.h"

namespace E2e {

/// Ends the application's backend, if it was started, through its shutdown chain. For a test's
/// cleanup; a failure is a test failure.
inline void stopBackend(bool backendStarted)
{
    if (!backendStarted)
        return;
    QSignalSpy stopped(BackendInterface::instance(), &BackendInterface::aboutToStop);
    Q_EMIT BackendInterface::instance()->requestStop();
    QTRY_COMPARE_WITH_TIMEOUT(stopped.size(), 1, 20000);
}

/// Deletes the application's models and stacks, and what their deletion left to be deleted.
inline void deleteApplicationObjects(ApplicationObjects &objects)
{
    delete objects.ethernetModel;
    delete objects.fixtureStack;
    delete objects.peerStack;
    objects = {};
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

/// Both, for a test whose own objects need neither the backend nor the models at the end.
inline void stopApplication(ApplicationObjects &objects, bool backendStarted)
{
    stopBackend(backendStarted);
    deleteApplicationObjects(objects);
}

} // namespace E2e
