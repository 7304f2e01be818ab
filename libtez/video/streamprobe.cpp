/*
 * Tries a TCP connection to a stream's server and puts the reason for a refusal into words.
 * connect() resolves the host and passes its addresses one by one to connectTo(), which connects
 * without blocking and waits in short slices so that an interruption or the deadline is noticed.
 * One deadline covers all addresses, not each its own, and the lookup uses up part of it too.
 */
#include "streamprobe.h"

#include <QDeadlineTimer>
#include <QtLogging>

#include <cerrno>

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

constexpr int kSliceMs = 50;

// The -1 for an unknown scheme is also what makes applies() turn the URL down.
int defaultPort(const QString &scheme)
{
    if (scheme == u"rtsp"_s)
        return 554;
    if (scheme == u"rtsps"_s)
        return 322;
    if (scheme == u"http"_s)
        return 80;
    if (scheme == u"https"_s)
        return 443;
    return -1;
}

/// Closes the socket when it goes out of scope.
class SocketCloser
{
public:
    explicit SocketCloser(int fd) : m_fd(fd) { }
    ~SocketCloser()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    SocketCloser(const SocketCloser &) = delete;
    SocketCloser &operator=(const SocketCloser &) = delete;

private:
    int m_fd;
};

/// 0 when the connection to address was made, else the errno that refused it (ETIMEDOUT when
/// the deadline passed); -1 when interrupted.
int connectTo(const addrinfo &address, const QDeadlineTimer &deadline,
    const std::function<bool()> &interrupted)
{
    const int fd
        = ::socket(address.ai_family, address.ai_socktype | SOCK_CLOEXEC, address.ai_protocol);
    if (fd < 0)
        return errno;
    const SocketCloser closer(fd);
    // Non-blocking, so that connect() returns at once with EINPROGRESS and the waiting is left to
    // the loop below.
    if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK) < 0)
        return errno;
    if (::connect(fd, address.ai_addr, address.ai_addrlen) == 0)
        return 0;
    if (errno != EINPROGRESS)
        return errno;
    for (;;) {
        if (interrupted())
            return -1;
        const qint64 left = deadline.remainingTime();
        if (left == 0)
            return ETIMEDOUT;
        pollfd waiting {fd, POLLOUT, 0};
        const int ready = ::poll(&waiting, 1, int(qMin<qint64>(left, kSliceMs)));
        // A wait cut short by a signal is no failure; it goes round again, checking interruption
        // and deadline anew.
        if (ready < 0 && errno != EINTR)
            return errno;
        if (ready > 0) {
            // Writable means only that the attempt has ended, for good or ill; SO_ERROR holds its
            // outcome, 0 when connected.
            int error = 0;
            socklen_t length = sizeof error;
            if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) < 0)
                return errno;
            return error;
        }
    }
}

} // namespace

bool StreamProbe::applies(const QUrl &url)
{
    return defaultPort(url.scheme().toLower()) > 0 && !url.host().isEmpty();
}

QString StreamProbe::connect(
    const QUrl &url, int timeoutMs, const std::function<bool()> &interrupted)
{
    const QDeadlineTimer deadline(timeoutMs);
    const QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
    // A port in the URL wins: rtsp with :8554 gives 8554, without one 554.
    const QByteArray port = QByteArray::number(url.port(defaultPort(url.scheme().toLower())));
    addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    const int lookup = ::getaddrinfo(host.constData(), port.constData(), &hints, &found);
    if (lookup != 0)
        return QString::fromLocal8Bit(::gai_strerror(lookup));
    // The first address's refusal is the one reported when none takes the connection.
    int firstError = 0;
    for (const addrinfo *address = found; address; address = address->ai_next) {
        const int error = connectTo(*address, deadline, interrupted);
        // Connected (0) and interrupted (-1) both return empty, so an empty result alone does not
        // prove that the server answered.
        if (error <= 0) {
            ::freeaddrinfo(found);
            return {};
        }
        if (firstError == 0)
            firstError = error;
        // An address that used up the time leaves none for the rest, so they are not tried.
        if (deadline.hasExpired())
            break;
    }
    ::freeaddrinfo(found);
    return qt_error_string(firstError);
}
