#pragma once

#include <QList>
#include <QMetaType>

#include <optional>

#include <libtez/messaging/messagedefinitions.h>
#include <libtez/messaging/showplacement.h>
#include <libtez/tez_export.h>

/// One message of the show state channel between the controllers of a segment, decoded. A
/// backup opens the channel with a hello; the master answers with its whole state and then
/// sends the changes. A plain value.
struct TEZ_EXPORT ShowStateMessage
{
    enum class Kind : quint8 {
        Hello = 'H', ///< backup to master: who is asking (peerId)
        Whole = 'S', ///< master to backup: every placement and the output controls
        Changes = 'D', ///< master to backup: what changed since the previous message
    };
    using Output = MessagePayload<MessageCatalog::Event::Output>;

    Kind kind = Kind::Hello;
    quint64 peerId = 0; ///< the sender: the backup of a hello, else the master
    /// Counts the master's messages on one connection from 0 (the whole state) up.
    quint32 sequence = 0;
    QList<ShowPlacement> placements; ///< Whole: all of them; Changes: the changed ones
    QList<qint64> removed; ///< Changes only: ids that are no longer part of the show
    /// The output controls as the master has them now; a change message without a change of
    /// the output carries none.
    std::optional<Output> output;
};

Q_DECLARE_METATYPE(ShowStateMessage)
