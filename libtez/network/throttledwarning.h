#pragma once

#include <QLoggingCategory>
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>

/// A warning that repeats at most once per interval. The first occurrence is logged at once;
/// those that follow within the interval are only counted, and when the interval ends the last
/// of them is logged once with the count it stands for. Lives in the thread of its parent;
/// warn() must be called there.
class ThrottledWarning : public QObject
{
    Q_OBJECT

public:
    using Category = const QLoggingCategory &(*)();

    ThrottledWarning(Category category, std::chrono::milliseconds interval, QObject *parent);

    /// Reports one occurrence; message is the whole text of the warning.
    void warn(const QString &message);

private:
    void endInterval();

    Category m_category;
    QTimer m_interval;
    QString m_lastMessage;
    qint64 m_pending = 0;
};
