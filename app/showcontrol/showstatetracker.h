#pragma once

#include <QObject>

#include <libtez/messaging/messagedefinitions.h>
#include <libtez/messaging/subscriber.h>

#include "showstate.h"

/// Keeps the show state up to date from the library's events, and says what changed. Fixtures
/// that leave stay listed as offline, so that the front of house sees them go; the oldest of
/// them are forgotten beyond kMaximumOfflineFixtures, which bounds the table however many ids
/// come and go.
///
/// Lives in the main thread, where the bus delivers its events; subscribes when made, so make
/// it before the library starts publishing.
class ShowStateTracker : public QObject, public Subscriber<MessageCatalog::Event>
{
    Q_OBJECT

public:
    static constexpr int kMaximumOfflineFixtures = 1024;

    explicit ShowStateTracker(QObject *parent = nullptr);

    [[nodiscard]] const ShowState &state() const { return m_state; }

Q_SIGNALS:
    /// An event of the section arrived, changed or not: the library is there.
    void reported(ShowState::Section section);
    /// Something in the section changed. For fixtures, fixtureId names the one that changed;
    /// it is no longer in the state when it was forgotten.
    void changed(ShowState::Section section, quint64 fixtureId);

private:
    void onPeerController(const Message<MessageCatalog::Event::PeerController> &message);
    void onNetworkState(const Message<MessageCatalog::Event::NetworkState> &message);
    void onVideoInput(const Message<MessageCatalog::Event::VideoInput> &message);
    void onVideoState(const Message<MessageCatalog::Event::VideoState> &message);
    void onOutput(const Message<MessageCatalog::Event::Output> &message);
    void onFixture(const Message<MessageCatalog::Event::Fixture> &message);
    void onFixtureStatistics(const Message<MessageCatalog::Event::FixtureStatistics> &message);

    void updateSection(ShowState::Section section, auto &target, const auto &value);
    void updateFixture(const ShowState::Fixture &fixture);
    void forgetOldestOffline();

    ShowState m_state;
    QList<quint64> m_offlineOrder; // the offline fixtures, the longest gone first
};
