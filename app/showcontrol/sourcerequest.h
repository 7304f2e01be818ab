#pragma once

/// Which video source a remote control asks to be on air.
enum class SourceRequest {
    Switch, ///< the other one, as the window's SWITCH
    Primary,
    Secondary,
};
