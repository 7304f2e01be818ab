#pragma once

#include <QStringList>
#include <QStringView>

/// The test patterns the output controls know, by the names the commands carry; "off" ends a
/// pattern.
namespace TestPatterns {

inline const QStringList &names()
{
    static const QStringList list { QStringLiteral("off"),  QStringLiteral("white"),
                                    QStringLiteral("red"),  QStringLiteral("green"),
                                    QStringLiteral("blue"), QStringLiteral("black"),
                                    QStringLiteral("ramp"), QStringLiteral("grid"),
                                    QStringLiteral("id") };
    return list;
}

inline bool isName(QStringView name)
{
    return names().contains(name);
}

} // namespace TestPatterns
