#pragma once

struct HeadlessOptions;

/// The controller without a window, for a rack: the window's settings store (or the options'
/// file), its layout file, its log (also on standard error), the show control and the same
/// orderly end on SIGTERM, SIGINT or SIGHUP. Settings the store does not hold get the defaults
/// of a machine nobody has set up yet: the show control on 127.0.0.1 only, OSC on kOscPort and
/// HTTP on kHttpPort; the first log line names the store and the settings still to set. Under
/// a service manager it reports readiness once the network thread runs on the chosen interface
/// and pings the watchdog from the backend thread.
///
/// Call once per process, in the main thread, after the application object is made, its
/// identity set, the settings store chosen and StderrLog installed.
/// Returns the exit code: 0 after a termination signal.
namespace HeadlessService {

inline constexpr int kOscPort = 8000;
inline constexpr int kHttpPort = 8080;
inline constexpr auto kAddress = "127.0.0.1";

int run(const HeadlessOptions &options);

} // namespace HeadlessService
