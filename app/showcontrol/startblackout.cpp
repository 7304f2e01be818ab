/*
 * Repeats the command on reports from the tracker instead of on a timer: start() sets m_pending
 * and sends, then the slot either clears it on a confirmed blackout or sends again.
 */
#include "startblackout.h"

#include "showcontroller.h"
#include "showcontrollogging.h"
#include "showstatetracker.h"

StartBlackout::StartBlackout(ShowController *controller, const ShowStateTracker *tracker,
                             QObject *parent)
    : QObject(parent), m_controller(controller), m_tracker(tracker)
{
    connect(tracker, &ShowStateTracker::reported, this, [this](ShowState::Section section) {
        if (!m_pending)
            return;
        if (section == ShowState::Section::Output) {
            if (m_tracker->state().output.blackout) {
                m_pending = false;
                qCInfo(lcShowControl) << "blacked out at start";
            } else if (!m_outputHeard) {
                // Only the first report of each kind sends again, so a run of reports does not use
                // up the attempts: one from start(), one here and one for video make three.
                m_outputHeard = true;
                send();
            }
        } else if (section == ShowState::Section::Sources && !m_videoHeard) {
            m_videoHeard = true;
            send();
        }
    });
}

void StartBlackout::start()
{
    m_pending = true;
    send();
}

void StartBlackout::send()
{
    if (m_attempts >= kMaximumAttempts) {
        m_pending = false;
        return;
    }
    ++m_attempts;
    OutputChange change;
    change.blackout = true;
    m_controller->applyOutput(change);
}
