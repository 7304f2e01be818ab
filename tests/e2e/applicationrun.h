#pragma once

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>

#include "app/backendinterface.h"
#include "app/models/ethernetinterfacemodel.h"
#include "app/models/modelstack.h"
#include "app/qmlregistrations.h"

namespace E2e {

/// Ends the application's backend, if it was started, through its shutdown chain, then deletes
/// its models and stacks. For a test's cleanup; a failure is a test failure.
inline void stopApplication(ApplicationObjects &objects, bool backendStarted)
{
    if (backendStarted) {
        QSignalSpy stopped(BackendInterface::instance(), &BackendInterface::aboutToStop);
        Q_EMIT BackendInterface::instance()->requestStop();
        QTRY_COMPARE_WITH_TIMEOUT(stopped.size(), 1, 20000);
    }
    delete objects.ethernetModel;
    delete objects.fixtureStack;
    delete objects.peerStack;
    objects = {};
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace E2e
