/*
 * Defines the backend's logging category and the body of its pure virtual destructor, which
 * derived destructors call.
 */
#include "videobackend.h"

Q_LOGGING_CATEGORY(lcVideoBackend, "libtez.video.backend")

VideoBackend::VideoBackend(QObject *parent) : QObject(parent) { }

VideoBackend::~VideoBackend() = default;
