#pragma once

#include <QList>
#include <QSet>
#include <QString>

#include "pixelchecker.h"
#include "simfixture.h"

/// Everything one run of the simulator needs, as the command line and the layout file set it.
struct SimConfig
{
    QList<SimFixture> fixtures;
    QString interfaceName; ///< empty only when presence is off
    bool presence = true; ///< false: no multicast at all
    char presenceVersion = '2';
    bool addAddresses = false; ///< add (and later remove) the fixture addresses on the interface
    quint16 dataPort = 7001; ///< where fixtures receive data packets and status requests
    quint16 statusPort = 7002; ///< where status packets go on the requester's host
    int statusDelayMs = 0; ///< how long each status answer waits before it is sent
    PixelChecker::Mode check = PixelChecker::Mode::Off;
    double durationSeconds = 0; ///< 0: run until SIGINT, SIGTERM or "quit"
    QString snapshotDir;
    bool json = false;
    QSet<int> muteStatus; ///< fixture indices, from 0
    QSet<int> mutePresence;
};
