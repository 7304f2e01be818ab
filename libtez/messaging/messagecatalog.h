#pragma once

#include <QtGlobal>

#include <type_traits>

/// The topics of the message bus: commands the application sends to library components and
/// events the library's components publish. The numbers are fixed; 0 is not a message.
/// Enumerators that nothing publishes or subscribes keep their places so the others keep theirs.
namespace MessageCatalog {

enum class Command : qint32 {
    Fixture = 1,
    FixturePool = 2,
    TezInstance = 3,
    VideoBackend = 4,
    VideoInput = 5,
    PeerController = 6,
    Stream = 7,
    StreamController = 8,
    NetworkController = 9,
    StateRequest = 10,
    Output = 11,
    FixtureOutput = 12,
};

enum class Event : qint32 {
    Fixture = 1,
    FixtureImage = 2,
    FixturePool = 3,
    TezInstance = 4,
    VideoBackend = 5,
    VideoInput = 6,
    PeerController = 7,
    Stream = 8,
    StreamController = 9,
    NetworkController = 10,
    VideoFrame = 11,
    NetworkState = 12,
    FixtureStatistics = 13,
    VideoState = 14,
    Output = 15,
    ShowState = 16,
};

/// The header's `action` values in use.
namespace Action {
constexpr qint32 Apply = 0; ///< commands: apply the payload; events: the current state
constexpr qint32 Added = 1; ///< a fixture appeared (Event::Fixture only)
/// Event::Fixture: a fixture disappeared; Command::Fixture: forget the placement the fixture
/// pool holds for the id
constexpr qint32 Removed = 2;
constexpr qint32 Start = 3; ///< start the addressed component
} // namespace Action

template<typename T>
concept CatalogEnumeration = std::is_same_v<T, Command> || std::is_same_v<T, Event>;

} // namespace MessageCatalog
