/*
 * Merges two requests for the output controls, turns a request into a library command, or works
 * out the state it leads to. Throughout, an empty optional means that the control is left alone,
 * while false and 0 are values like any other.
 */
#include "outputchange.h"

using namespace MessageCatalog;

void OutputChange::merge(const OutputChange &later)
{
    // Asks whether a value is present, not what it is, so a later false replaces true. The fade
    // goes along: 5 seconds become 0 if the later change is a cut.
    if (later.blackout) {
        blackout = later.blackout;
        blackoutFadeSeconds = later.blackoutFadeSeconds;
    }
    if (later.intensity) {
        intensity = later.intensity;
        intensityFadeSeconds = later.intensityFadeSeconds;
    }
    if (later.freeze)
        freeze = later.freeze;
    if (later.test)
        test = later.test;
}

Message<Command::Output> OutputChange::toCommand() const
{
    Message<Command::Output> message;
    message.header.action = Action::Apply;
    auto &payload = message.payload;
    if (blackout) {
        payload.setBlackout = true;
        payload.blackout = *blackout;
        payload.blackoutFadeSeconds = blackoutFadeSeconds;
    }
    if (intensity) {
        payload.setIntensity = true;
        payload.intensity = *intensity;
        payload.intensityFadeSeconds = intensityFadeSeconds;
    }
    if (freeze) {
        payload.setFreeze = true;
        payload.freeze = *freeze;
    }
    if (test) {
        payload.setTest = true;
        payload.test = *test;
    }
    return message;
}

ShowState::Output OutputChange::appliedTo(ShowState::Output state) const
{
    if (blackout) {
        state.blackout = *blackout;
        state.blackoutFadeSeconds = blackoutFadeSeconds;
    }
    if (intensity) {
        state.intensity = *intensity;
        state.intensityFadeSeconds = intensityFadeSeconds;
    }
    if (freeze)
        state.freeze = *freeze;
    if (test)
        state.test = *test;
    return state;
}
