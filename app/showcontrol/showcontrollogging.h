#pragma once

#include <QLoggingCategory>

// The show control's categories: its settings and bus side, its OSC side and its HTTP side.
Q_DECLARE_LOGGING_CATEGORY(lcShowControl)
Q_DECLARE_LOGGING_CATEGORY(lcShowControlOsc)
Q_DECLARE_LOGGING_CATEGORY(lcShowControlHttp)
