#pragma once

#include <thread>

/// Bounds how long the program may take to end once a termination signal asked for it: arm()
/// starts the grace period, and unless disarm() comes before it is over, a thread of its own
/// logs that the orderly shutdown was cut short and ends the process at once with the exit code
/// given to arm(). The thread needs nothing of the main thread, so a main thread that is stuck
/// or flooded with events cannot keep the process alive.
///
/// arm() may be called from a signal handler (it only writes to a pipe); the other members from
/// the thread that made the object. At most one grace period runs; arming again changes nothing.
class ShutdownWatchdog
{
public:
    /// Replaces _exit() in tests; must end the process or return.
    using ExitFunction = void (*)(int exitCode);

    /// Leaves room within 2 s for the end itself: the kernel takes a few hundred milliseconds to
    /// free the memory of a process holding gigabytes.
    static constexpr int kGraceMs = 1300;

    explicit ShutdownWatchdog(int graceMs = kGraceMs, ExitFunction exit = nullptr);
    /// Disarms and waits for the thread.
    ~ShutdownWatchdog();
    ShutdownWatchdog(const ShutdownWatchdog &) = delete;
    ShutdownWatchdog &operator=(const ShutdownWatchdog &) = delete;

    /// False when the pipe or the thread could not be made; then nothing is watched.
    [[nodiscard]] bool isValid() const { return m_thread.joinable(); }

    /// Starts the grace period; exitCode (1 to 255) is what the process ends with if it is over.
    /// Async-signal-safe.
    void arm(int exitCode) const noexcept;
    /// The orderly path has finished: the process is not ended.
    void disarm() const noexcept;

private:
    void run();

    const int m_graceMs;
    const ExitFunction m_exit;
    int m_readEnd = -1;
    int m_writeEnd = -1;
    std::thread m_thread;
};
