#pragma once

#include <QByteArray>
#include <QString>

/// File access for layout files: whole reads of regular files only, and atomic writes. Plain
/// functions without state; callable from any thread.
namespace LayoutIo {

/// What a read found. Exactly one of: the bytes (error empty), missing (no such file), or an
/// error, with notRegular set when the path is something else than a regular file.
struct ReadResult
{
    QByteArray bytes;
    QString error;
    bool missing = false;
    bool notRegular = false;
};

/// Reads the whole file at path. A named pipe, device, socket or folder is refused without
/// ever being opened in a way that blocks: a FIFO with no writer would hang open() and read().
[[nodiscard]] ReadResult readRegularFile(const QString &path);

/// Writes bytes to path atomically (a new file, flushed to the disk, renamed over the old
/// one), creating missing folders. Something other than a regular file at path is left as it
/// is and the write fails. Returns the reason of a failure, empty on success.
[[nodiscard]] QString writeAtomically(const QString &path, const QByteArray &bytes);

} // namespace LayoutIo
