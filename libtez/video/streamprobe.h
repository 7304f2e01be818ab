#pragma once

#include <QString>
#include <QUrl>

#include <functional>

/// Whether the server of a network stream carried over TCP (rtsp, rtsps, http, https) takes a
/// connection, and when it does not, why, in the operating system's words ("Connection
/// refused", "No route to host", "Connection timed out"): the words the media backend itself
/// reports for the failure, which the player passes on only as "Could not open file".
///
/// Blocking; callable from any thread.
class StreamProbe
{
public:
    /// True for the schemes whose first step is a TCP connection to the URL's host.
    [[nodiscard]] static bool applies(const QUrl &url);

    /// Connects to the URL's host and port (the scheme's default port when it names none) and
    /// closes the connection again. Empty when the server took it within timeoutMs, else the
    /// reason. Gives up, returning empty, as soon as interrupted() returns true (asked every
    /// 50 ms while waiting); a name lookup is not interrupted.
    [[nodiscard]] static QString connect(
        const QUrl &url, int timeoutMs, const std::function<bool()> &interrupted);
};
