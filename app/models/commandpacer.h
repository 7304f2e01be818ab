#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QObject>

#include <functional>
#include <optional>

#include <libtez/messaging/messagedefinitions.h>

class QTimer;

/// Paces the fixture commands of a gesture. Each command the library gets makes it ask the
/// fixture for a status and hold its pixel data until the answer (about a frame): a group drag
/// of hundreds of fixtures, one command per fixture at every pointer move, would cost every
/// fixture most of its frames. While pacing, a fixture's first command goes out at once, later
/// ones at most every kIntervalMs, each time the newest; when pacing ends, whatever is held goes
/// out at once. A removal is never held, and drops what is held for its fixture. Without pacing
/// every command goes out as it comes.
///
/// Lives in the main thread, with the fixture model that owns it.
class CommandPacer : public QObject
{
    Q_OBJECT

public:
    using FixtureCommand = Message<MessageCatalog::Command::Fixture>;
    using Sender = std::function<void(const FixtureCommand &)>;

    static constexpr int kIntervalMs = 500;

    CommandPacer(Sender send, QObject *parent);

    void setPacing(bool pacing);
    bool pacing() const { return m_pacing; }
    void submit(const FixtureCommand &message);

private:
    struct Fixture
    {
        QElapsedTimer lastSent;
        std::optional<FixtureCommand> held;
    };

    void sendDue(bool all);

    Sender m_send;
    bool m_pacing = false;
    QHash<qint64, Fixture> m_fixtures;
    QTimer *m_flush; // child
};
