#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>
#include <QTextStream>

#include "fixturestats.h"
#include "simconfig.h"

class FixtureEndpoint;
class QTimer;

/// One run of the simulator: the fixture endpoints, the presence cadence, the summary lines
/// on standard output, the run-time commands and the final summary. Lives in the main thread.
class Simulator : public QObject
{
    Q_OBJECT

public:
    explicit Simulator(const SimConfig &config, QObject *parent = nullptr);

    /// Adds the addresses if asked, binds every fixture and starts the timers. On failure
    /// everything already done is undone and the reason returned.
    [[nodiscard]] bool start(QString *error);

    /// Prints the final summary, writes the snapshots, removes added addresses and emits
    /// finished. Later calls do nothing.
    void stop();

    /// A run-time command: "mute-status LIST", "unmute-status LIST", "mute-presence LIST",
    /// "unmute-presence LIST" (LIST as on the command line, or "all"), "snapshot", "quit".
    /// Prints an acknowledgement line either way.
    void handleCommand(const QString &line);

signals:
    void finished(int exitCode);

private:
    void sendPresence();
    void printSenderChange(int index, quint64 previous, quint64 current, qint64 gapMs);
    void printPlacementRequest(int index, quint16 x, quint16 y, quint16 rotationCode);
    void printSecond();
    void printFinal();
    [[nodiscard]] bool writeSnapshots();
    void removeAddedAddresses();
    void printLine(const QString &text);

    const SimConfig m_config;
    QList<FixtureEndpoint *> m_endpoints; // children
    QList<FixtureStats> m_previous; // per endpoint, at the last summary line
    QStringList m_addedAddresses;
    QTimer *m_presenceTimer; // child
    QTimer *m_summaryTimer; // child
    QElapsedTimer m_clock;
    qint64 m_lastSummaryMs = 0;
    QTextStream m_out;
    bool m_stopped = false;
    bool m_failed = false;
};
