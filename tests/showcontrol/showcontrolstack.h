/*
 * Bundles the state tracker, controller, access policy and both servers into one object for tests.
 * OSC requests reach the controller through signals, while the HTTP server is handed the
 * controller directly.
 */
#pragma once

#include <QHostAddress>
#include <QObject>

#include "app/showcontrol/accesspolicy.h"
#include "app/showcontrol/oscserver.h"
#include "app/showcontrol/showcontroller.h"
#include "app/showcontrol/showcontrolhttpserver.h"
#include "app/showcontrol/showstatetracker.h"

// The show control's parts wired as the application wires them, listening on loopback ports
// of the system's choosing.
struct ShowControlStack
{
    ShowControlStack()
    {
        QObject::connect(&osc, &OscServer::outputRequested, &controller,
                         &ShowController::applyOutput);
        QObject::connect(&osc, &OscServer::fixtureRequested, &controller,
                         &ShowController::applyFixture);
        QObject::connect(&osc, &OscServer::sourceRequested, &controller,
                         &ShowController::applySource);
        // Port 0 lets the system choose. If the OSC server cannot listen, HTTP is not tried and
        // the flag stays false, so tests check it first.
        listening = osc.listen(QHostAddress::LocalHost, 0)
                && http.listen(QHostAddress::LocalHost, 0);
    }

    // Declaration order matters: the members below take pointers to earlier ones, and destruction
    // runs in reverse, so the servers go before what they point to.
    ShowStateTracker tracker;
    ShowController controller { &tracker };
    AccessPolicy policy;
    OscServer osc { &tracker, &policy };
    ShowControlHttpServer http { &tracker, &controller, &policy };
    bool listening = false;
};
