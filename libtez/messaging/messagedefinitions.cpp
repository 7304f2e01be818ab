/*
 * Turns the payloads of the bus messages into bytes on a QDataStream and back. Each serialize
 * writes its fields in a fixed order, and the deserialize beside it reads the same fields in the
 * same order; nothing in the stream names a field, so the two must change together. QList members
 * are written with Qt's own operator but read through bounded(), which selects the reader defined
 * here. No method returns a result: a failed read shows only in the stream's status, and the
 * payload may then be partly filled.
 */
#include "messagedefinitions.h"

using namespace MessageCatalog;

namespace {

// Reads a list as QDataStream writes it, but grows it element by element. Qt's own reader
// reserves the announced count up front, so a damaged count of four billion would allocate
// gigabytes before the stream notices that the data ended; this one stops at the end of the data.
template<typename T>
struct BoundedList
{
    // Refers to the payload's own member, so copying the wrapper copies no elements, and the
    // wrapper must not outlive that list.
    QList<T> &list;
};

// Takes the wrapper by value because bounded() returns a temporary, which could not bind to a
// non-const reference.
template<typename T>
QDataStream &operator>>(QDataStream &stream, BoundedList<T> target)
{
    // Cleared before anything is read, so a reused payload keeps no old elements, even when the
    // count is refused.
    target.list.clear();
    quint32 count = 0;
    stream >> count;
    // 0xFFFFFFFE announces a 64-bit count; no list of ours is that long, so it cannot be ours.
    if (count == 0xFFFFFFFEu) {
        // QDataStream keeps the first error it is given, so a failure from an earlier field is not
        // overwritten here.
        stream.setStatus(QDataStream::SizeLimitExceeded);
        return stream;
    }
    // The status is tested before the first element too, so a stream that failed in an earlier
    // field yields an empty list. With a count of 5 and only 16 bytes of qint64 data left, i = 0
    // and 1 are appended, the read at i = 2 fails, and the loop ends with two elements.
    for (quint32 i = 0; i < count && stream.status() == QDataStream::Ok; ++i) {
        T element;
        stream >> element;
        // Drops the element during which the data ended, so the list holds only elements that were
        // read whole.
        if (stream.status() == QDataStream::Ok)
            target.list.append(std::move(element));
    }
    return stream;
}

// Deduces the element type at the call. A list streamed without this wrapper would go to Qt's
// reader instead.
template<typename T>
BoundedList<T> bounded(QList<T> &list)
{
    return { list };
}

} // namespace

void EmptyMessagePayload::serialize(QDataStream &stream) const
{
    Q_UNUSED(stream);
}

void EmptyMessagePayload::deserialize(QDataStream &stream)
{
    Q_UNUSED(stream);
}

// The layout differs from Event::Fixture: highlighted comes second here, and the event has further
// fields, so the bytes of one cannot be read as the other.
void MessagePayload<Command::Fixture>::serialize(QDataStream &stream) const
{
    stream << fixtureId << highlighted << ipAddress << presenceByte << ipv6Address
           << statusReceived << resolution << streamIndex << latencyAvgMs << latencyVarMs
           << packetCount << lostPacketCount << hardwareBytes << name << presenceText << mac
           << presenceValue << presenceTimedOut << osVersion << softwareVersion << appSettings;
}

void MessagePayload<Command::Fixture>::deserialize(QDataStream &stream)
{
    stream >> fixtureId >> highlighted >> ipAddress >> presenceByte >> ipv6Address
            >> statusReceived >> resolution >> streamIndex >> latencyAvgMs >> latencyVarMs
            >> packetCount >> lostPacketCount >> hardwareBytes >> name >> presenceText >> mac
            >> presenceValue >> presenceTimedOut >> osVersion >> softwareVersion >> appSettings;
}

void MessagePayload<Command::FixturePool>::serialize(QDataStream &stream) const
{
    stream << reserved1 << reserved2;
}

void MessagePayload<Command::FixturePool>::deserialize(QDataStream &stream)
{
    stream >> reserved1 >> reserved2;
}

// Event::VideoBackend inherits this pair, so a change here alters both messages. Each list is its
// 32-bit count followed by its entries; an empty one still takes 4 bytes.
void MessagePayload<Command::VideoBackend>::serialize(QDataStream &stream) const
{
    stream << inputIndex << sources << sourceInfos;
}

// If sources breaks off, sourceInfos comes out empty, because its loop does not start on a failed
// stream.
void MessagePayload<Command::VideoBackend>::deserialize(QDataStream &stream)
{
    stream >> inputIndex >> bounded(sources) >> bounded(sourceInfos);
}

void MessagePayload<Command::VideoInput>::serialize(QDataStream &stream) const
{
    stream << inputIndex << backendType << connected << primarySource << secondarySource
           << initiateFailover << lossOutput;
}

// Leaves primaryActive and activeSource untouched, so a reused payload keeps their earlier values.
void MessagePayload<Command::VideoInput>::deserialize(QDataStream &stream)
{
    stream >> inputIndex >> backendType >> connected >> primarySource >> secondarySource
            >> initiateFailover >> lossOutput;
}

void MessagePayload<Command::PeerController>::serialize(QDataStream &stream) const
{
    stream << reserved1 << reserved2 << reserved3 << reserved4 << peers << text1 << text2;
}

void MessagePayload<Command::PeerController>::deserialize(QDataStream &stream)
{
    stream >> reserved1 >> reserved2 >> reserved3 >> reserved4 >> bounded(peers) >> text1
            >> text2;
}

// Five bytes: four for the index and one for the flag. Event::Stream inherits this layout.
void MessagePayload<Command::Stream>::serialize(QDataStream &stream) const
{
    stream << streamIndex << running;
}

void MessagePayload<Command::Stream>::deserialize(QDataStream &stream)
{
    stream >> streamIndex >> running;
}

void MessagePayload<Command::NetworkController>::serialize(QDataStream &stream) const
{
    stream << interfaceName << reserved;
}

void MessagePayload<Command::NetworkController>::deserialize(QDataStream &stream)
{
    stream >> interfaceName >> reserved;
}

// reservedSize carries no information but holds its place: without its two 32-bit numbers,
// streamIndex and everything after it would be read from the wrong position. Both settings are
// written whatever useAppSettings says.
void MessagePayload<Event::Fixture>::serialize(QDataStream &stream) const
{
    stream << fixtureId << ipAddress << presenceByte << ipv6Address << statusReceived
           << resolution << reservedSize << streamIndex << latencyAvgMs << latencyVarMs
           << packetCount << lostPacketCount << hardwareBytes << name << presenceText << mac
           << presenceValue << presenceTimedOut << osVersion << softwareVersion << addressConflict
           << useAppSettings << fixtureSettings << reportedSettings;
}

void MessagePayload<Event::Fixture>::deserialize(QDataStream &stream)
{
    stream >> fixtureId >> ipAddress >> presenceByte >> ipv6Address >> statusReceived
            >> resolution >> reservedSize >> streamIndex >> latencyAvgMs >> latencyVarMs
            >> packetCount >> lostPacketCount >> hardwareBytes >> name >> presenceText >> mac
            >> presenceValue >> presenceTimedOut >> osVersion >> softwareVersion >> addressConflict
            >> useAppSettings >> fixtureSettings >> reportedSettings;
}

// Qt streams a QImage as PNG, so each call costs an encoding and each read a decoding.
void MessagePayload<Event::FixtureImage>::serialize(QDataStream &stream) const
{
    stream << fixtureId << image;
}

void MessagePayload<Event::FixtureImage>::deserialize(QDataStream &stream)
{
    stream >> fixtureId >> image;
}

void MessagePayload<Event::FixturePool>::serialize(QDataStream &stream) const
{
    stream << reserved << fixtureCount;
}

void MessagePayload<Event::FixturePool>::deserialize(QDataStream &stream)
{
    stream >> reserved >> fixtureCount;
}

// The same five fields, in the same order, open Command::VideoInput, which then adds two more.
void MessagePayload<Event::VideoInput>::serialize(QDataStream &stream) const
{
    stream << inputIndex << backendType << connected << primarySource << secondarySource;
}

void MessagePayload<Event::VideoInput>::deserialize(QDataStream &stream)
{
    stream >> inputIndex >> backendType >> connected >> primarySource >> secondarySource;
}

void MessagePayload<Event::PeerController>::serialize(QDataStream &stream) const
{
    stream << reserved << stateName << ownId << masterId << peers << interfaceAddress
           << hostName;
}

void MessagePayload<Event::PeerController>::deserialize(QDataStream &stream)
{
    stream >> reserved >> stateName >> ownId >> masterId >> bounded(peers) >> interfaceAddress
            >> hostName;
}

void MessagePayload<Event::NetworkController>::serialize(QDataStream &stream) const
{
    stream << interfaceName;
}

void MessagePayload<Event::NetworkController>::deserialize(QDataStream &stream)
{
    stream >> interfaceName;
}

void MessagePayload<Event::NetworkState>::serialize(QDataStream &stream) const
{
    stream << interfaceName << exists << linkUp << address << groupBound << statusBound << joined
           << problem << stateText;
}

void MessagePayload<Event::NetworkState>::deserialize(QDataStream &stream)
{
    stream >> interfaceName >> exists >> linkUp >> address >> groupBound >> statusBound >> joined
            >> problem >> stateText;
}

void MessagePayload<Event::FixtureStatistics>::serialize(QDataStream &stream) const
{
    stream << fixtureId << roundTripSamples << roundTripMeanMs << roundTripDeviationMs
           << statusRequestsSent << statusRequestsUnanswered << datagramsWrittenPerSecond
           << datagramsFailedPerSecond << roundTripBucketCounts << roundTripCount
           << roundTripSumSeconds;
}

// The number of buckets is whatever the stream announces; it is not compared with the meter's
// bounds here.
void MessagePayload<Event::FixtureStatistics>::deserialize(QDataStream &stream)
{
    stream >> fixtureId >> roundTripSamples >> roundTripMeanMs >> roundTripDeviationMs
            >> statusRequestsSent >> statusRequestsUnanswered >> datagramsWrittenPerSecond
            >> datagramsFailedPerSecond >> bounded(roundTripBucketCounts) >> roundTripCount
            >> roundTripSumSeconds;
}

// The states and the output are plain qint32 members, so reading stores any number as it comes,
// including one without an enumerator.
void MessagePayload<Event::VideoState>::serialize(QDataStream &stream) const
{
    stream << inputIndex << primaryOnAir << primaryState << primaryReason << secondaryState
           << secondaryReason << framesPerSecond << msSinceLastFrame << output;
}

void MessagePayload<Event::VideoState>::deserialize(QDataStream &stream)
{
    stream >> inputIndex >> primaryOnAir >> primaryState >> primaryReason >> secondaryState
            >> secondaryReason >> framesPerSecond >> msSinceLastFrame >> output;
}

// Every value is written even when its flag is false, which keeps the layout fixed. A command that
// only sets freeze still carries intensity 1.0 with setIntensity false, so a receiver must look at
// the flag first.
void MessagePayload<Command::Output>::serialize(QDataStream &stream) const
{
    stream << setBlackout << blackout << blackoutFadeSeconds << setIntensity << intensity
           << intensityFadeSeconds << setFreeze << freeze << setTest << test;
}

void MessagePayload<Command::Output>::deserialize(QDataStream &stream)
{
    stream >> setBlackout >> blackout >> blackoutFadeSeconds >> setIntensity >> intensity
            >> intensityFadeSeconds >> setFreeze >> freeze >> setTest >> test;
}

// identifySeconds needs no flag of its own, since 0 already stands for no change.
void MessagePayload<Command::FixtureOutput>::serialize(QDataStream &stream) const
{
    stream << fixtureId << setTest << test << setMuted << muted << identifySeconds;
}

void MessagePayload<Command::FixtureOutput>::deserialize(QDataStream &stream)
{
    stream >> fixtureId >> setTest >> test >> setMuted >> muted >> identifySeconds;
}

void MessagePayload<Event::Output>::serialize(QDataStream &stream) const
{
    stream << blackout << blackoutFadeSeconds << blackoutLevel << intensity
           << intensityFadeSeconds << intensityLevel << freeze << test << ownClock << fixtures;
}

void MessagePayload<Event::Output>::deserialize(QDataStream &stream)
{
    stream >> blackout >> blackoutFadeSeconds >> blackoutLevel >> intensity
            >> intensityFadeSeconds >> intensityLevel >> freeze >> test >> ownClock
            >> bounded(fixtures);
}

// Both lists are written whether or not whole is set. An update in which one fixture left and
// nothing moved ends in a count of 0, a count of 1 and one 8-byte id.
void MessagePayload<Event::ShowState>::serialize(QDataStream &stream) const
{
    stream << following << masterId << masterName << whole << replacesOwn << placements
           << removed;
}

// A stream that breaks off within placements leaves removed empty, so the lists mean something
// only together with an Ok status.
void MessagePayload<Event::ShowState>::deserialize(QDataStream &stream)
{
    stream >> following >> masterId >> masterName >> whole >> replacesOwn >> bounded(placements)
            >> bounded(removed);
}
