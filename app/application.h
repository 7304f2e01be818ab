#pragma once

class QGuiApplication;
class QUrl;

/// The application's run after its identity is set: log directory and file, the QML
/// registrations, the backend thread, the root document and the event loop, then the orderly
/// end. Returns the exit code: 0 after a shutdown asked for by the user, a termination signal or
/// the end of the session, -1 when rootDocument yields no root object. In every case the
/// backend has stopped and its thread has ended before this returns, and the message handler
/// that was installed before is back.
///
/// Call once per process, in the main thread.
int runApplication(QGuiApplication &application, const QUrl &rootDocument);
