/*
 * Turns the bytes of a descriptor into trimmed, non-empty lines. The notifier triggers one read at
 * a time, and m_pending carries an unfinished line over to the next.
 */
#include "linereader.h"

#include <QSocketNotifier>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

// A command line longer than this is nonsense; its bytes are dropped.
constexpr qsizetype kMaxLine = 4096;

} // namespace

LineReader::LineReader(int fd, QObject *parent) : QObject(parent), m_fd(fd)
{
    if (::fcntl(fd, F_GETFD) < 0)
        return;
    m_notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &LineReader::readAvailable);
}

void LineReader::readAvailable()
{
    char buffer[1024];
    const ssize_t count = ::read(m_fd, buffer, sizeof buffer);
    if (count < 0 && (errno == EAGAIN || errno == EINTR))
        return;
    // A descriptor at end of file stays readable, so a notifier left enabled would fire endlessly.
    if (count <= 0) {
        m_notifier->setEnabled(false);
        return;
    }
    m_pending.append(buffer, count);
    qsizetype newline;
    // With "ab\ncd" pending, "ab" is emitted and "cd" waits for its newline.
    while ((newline = m_pending.indexOf('\n')) >= 0) {
        const QByteArray line = m_pending.first(newline).trimmed();
        m_pending.remove(0, newline + 1);
        if (!line.isEmpty())
            emit lineReceived(QString::fromUtf8(line));
    }
    if (m_pending.size() > kMaxLine)
        m_pending.clear();
}
