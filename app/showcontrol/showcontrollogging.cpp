/*
 * Defines the logging categories; the shared prefix lets one rule, "app.showcontrol*", cover them.
 */
#include "showcontrollogging.h"

Q_LOGGING_CATEGORY(lcShowControl, "app.showcontrol")
Q_LOGGING_CATEGORY(lcShowControlOsc, "app.showcontrol.osc")
Q_LOGGING_CATEGORY(lcShowControlHttp, "app.showcontrol.http")
