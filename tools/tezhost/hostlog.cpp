/*
 * Turns fields into JSON records stamped from the steady clock and prints them under one lock.
 */
#include "hostlog.h"

#include <QJsonDocument>
#include <QMutex>
#include <QMutexLocker>

#include <chrono>
#include <cstdio>

using namespace Qt::StringLiterals;

namespace HostLog {

void write(const QString &type, QJsonObject fields)
{
    const auto now = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
    fields.insert(u"type"_s, type);
    fields.insert(u"t_us"_s, qint64(now.count()));
    // Compact output has no line breaks of its own, so a record stays on one line.
    const QByteArray line = QJsonDocument(fields).toJson(QJsonDocument::Compact) + '\n';

    static QMutex mutex; // lines come from the backend, input and main threads
    const QMutexLocker locker(&mutex);
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fflush(stdout);
}

QString hexId(quint64 id)
{
    // Padded with zeros: 255 gives 0x00000000000000ff.
    return u"0x%1"_s.arg(id, 16, 16, QChar(u'0'));
}

} // namespace HostLog
