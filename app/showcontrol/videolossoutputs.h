#pragma once

#include <QStringList>
#include <QStringView>

#include <libtez/messaging/messagedefinitions.h>

/// What the fixtures get while no video source delivers, by the names the settings and the show
/// control carry: "hold" (they keep the last frame; the default), "black", "test" (the test
/// pattern).
namespace VideoLossOutputs {

inline const QStringList &names()
{
    static const QStringList list { QStringLiteral("hold"), QStringLiteral("black"),
                                    QStringLiteral("test") };
    return list;
}

inline bool isName(QStringView name)
{
    return names().contains(name);
}

/// The video input's value of a name (a VideoState Output); any other name holds.
inline qint32 code(QStringView name)
{
    using VideoState = MessagePayload<MessageCatalog::Event::VideoState>;
    if (name == QStringLiteral("black"))
        return VideoState::BlackOutput;
    if (name == QStringLiteral("test"))
        return VideoState::TestPatternOutput;
    return VideoState::HoldOutput;
}

} // namespace VideoLossOutputs
