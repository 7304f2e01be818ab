#include "layoutio.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

QString kindOf(mode_t mode)
{
    if (S_ISFIFO(mode))
        return u"a named pipe"_s;
    if (S_ISDIR(mode))
        return u"a folder"_s;
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return u"a device"_s;
    if (S_ISSOCK(mode))
        return u"a socket"_s;
    return u"something else"_s;
}

LayoutIo::ReadResult notRegular(mode_t mode)
{
    LayoutIo::ReadResult result;
    result.notRegular = true;
    result.error = u"it is %1, not a regular file"_s.arg(kindOf(mode));
    return result;
}

} // namespace

namespace LayoutIo {

ReadResult readRegularFile(const QString &path)
{
    ReadResult result;
    const QByteArray native = QFile::encodeName(path);
    struct stat status {};
    if (::stat(native.constData(), &status) != 0) {
        // Also when a folder on the way is a file: nothing is there, and a write says why.
        if (errno == ENOENT || errno == ENOTDIR)
            result.missing = true;
        else
            result.error = u"cannot be examined: %1"_s.arg(qt_error_string(errno));
        return result;
    }
    if (!S_ISREG(status.st_mode))
        return notRegular(status.st_mode);
    // Non-blocking, in case the path was replaced by a FIFO since the look above; the descriptor
    // is checked again, and reads of a regular file are not affected by the flag.
    const int descriptor = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) {
        result.error = u"cannot be opened: %1"_s.arg(qt_error_string(errno));
        return result;
    }
    if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        const mode_t mode = status.st_mode;
        ::close(descriptor);
        return notRegular(mode);
    }
    QFile file;
    if (!file.open(descriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(descriptor);
        result.error = u"cannot be opened: %1"_s.arg(file.errorString());
        return result;
    }
    result.bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        result.bytes.clear();
        result.error = u"cannot be read: %1"_s.arg(file.errorString());
    }
    return result;
}

QString writeAtomically(const QString &path, const QByteArray &bytes)
{
    const QFileInfo info(path);
    if (info.exists() && !info.isFile())
        return u"%1 is not a regular file and is not replaced"_s.arg(path);
    if (!QDir().mkpath(info.absolutePath()))
        return u"cannot create the folder %1"_s.arg(info.absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    file.write(bytes);
    if (!file.commit())
        return file.errorString();
    return {};
}

} // namespace LayoutIo
