#pragma once

#include <QObject>
#include <QString>

#include <libtez/messaging/messagedefinitions.h>
#include <libtez/messaging/publisher.h>
#include <libtez/messaging/subscriber.h>

class QTimer;
class Settings;

/// Tells the library which interface and which video sources to use, and what the fixtures get
/// while no source delivers, from the settings (with the values given for the run), as the
/// window's selection boxes and preferences do: once the library answers (it is asked for its
/// state until it does), and again whenever one of those settings changes.
/// Without a primary source set, the first source of the video runtime that the library lists
/// is taken for the run, as the window's source box takes it.
/// Says when the library's network side is ready: its network thread reports the interface
/// chosen (or, with none chosen, whatever it uses).
///
/// Lives in the main thread, where the bus delivers its events.
class LibraryChoices : public QObject,
                       public Subscriber<MessageCatalog::Event>,
                       public Publisher<MessageCatalog::Command>
{
    Q_OBJECT

public:
    static constexpr int kPollIntervalMs = 100;
    /// How often the library is asked for its sources while it lists none to take.
    static constexpr int kSourcePollIntervalMs = 1000;

    explicit LibraryChoices(Settings *settings, QObject *parent = nullptr);

    /// Starts asking the library for its state; call once the backend starts.
    void start();

    [[nodiscard]] bool isReady() const { return m_ready; }

Q_SIGNALS:
    /// Once: the network thread runs on the interface chosen; stateText is its state in the
    /// log's words ("eth1: connected").
    void ready(const QString &stateText);

private:
    void onNetworkState(const Message<MessageCatalog::Event::NetworkState> &message);
    void onVideoBackend(const Message<MessageCatalog::Event::VideoBackend> &message);
    void libraryAnswered();
    void publishInterface();
    void publishSources();
    void publishLossOutput();

    Settings *m_settings;
    QTimer *m_poll; // a child
    QString m_firstSource; // the primary source for the run when none is set
    bool m_answered = false;
    bool m_ready = false;
};
