#pragma once

#include <QObject>

class ShowController;
class ShowStateTracker;

/// The blackout the "startBlackedOut" setting asks for when the program starts. A command
/// published before the library has subscribed reaches nobody, and the library comes up on its
/// own thread some time after the application; so the blackout is sent at once and again on
/// the library's first signs of life (its first output report, its first video report) until
/// an output report shows the blackout, at most kMaximumAttempts times. Confirmed or given up,
/// it never sends again, so a blackout lifted by hand stays lifted.
///
/// Lives in the main thread.
class StartBlackout : public QObject
{
    Q_OBJECT

public:
    static constexpr int kMaximumAttempts = 3;

    StartBlackout(ShowController *controller, const ShowStateTracker *tracker,
                  QObject *parent = nullptr);

    void start();
    [[nodiscard]] bool isPending() const { return m_pending; }

private:
    void send();

    ShowController *m_controller;
    const ShowStateTracker *m_tracker;
    bool m_pending = false;
    bool m_outputHeard = false;
    bool m_videoHeard = false;
    int m_attempts = 0;
};
