/*
 * Gives the library's numeric video states and peer ids the text that remote clients see, without
 * keeping any state.
 */
#include "showstate.h"

#include <libtez/messaging/messagedefinitions.h>

using namespace Qt::StringLiterals;
using VideoState = MessagePayload<MessageCatalog::Event::VideoState>;

QString ShowState::sourceStateName(qint32 state)
{
    // A number without a case reads as "not chosen".
    switch (state) {
    case VideoState::Opening:
        return u"opening"_s;
    case VideoState::Live:
        return u"live"_s;
    case VideoState::Stalled:
        return u"stalled"_s;
    case VideoState::Failed:
        return u"failed"_s;
    default:
        return u"not chosen"_s;
    }
}

QString ShowState::videoOutputName(qint32 output)
{
    // Here a number without a case reads as "live".
    switch (output) {
    case VideoState::HoldOutput:
        return u"hold"_s;
    case VideoState::BlackOutput:
        return u"black"_s;
    case VideoState::TestPatternOutput:
        return u"test"_s;
    default:
        return u"live"_s;
    }
}

QString ShowState::peerIdText(qint32 id)
{
    // The cast keeps a negative id from getting a minus sign: -1 becomes "0xffffffff", 26 becomes
    // "0x0000001a".
    return u"0x"_s + u"%1"_s.arg(quint32(id), 8, 16, QChar(u'0'));
}
