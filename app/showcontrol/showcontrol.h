#pragma once

#include <QObject>
#include <QString>

#include <memory>

class AccessPolicy;
class OscServer;
class Settings;
class ShowController;
class ShowControlHttpServer;
class ShowStateTracker;
class StartBlackout;

/// The show-control interface of the application, for lighting desks, show controllers and a
/// web panel at the front of house: OSC over UDP on "oscPort", HTTP with JSON, the event
/// stream and the web panel on "httpPort", both on "remoteControlAddress" (empty: every
/// address), for the hosts of "remoteControlHosts" (empty: any). A port of 0 is off, and both
/// are off by default. A change of these settings takes effect at once; a port that cannot be
/// had, or a host list that cannot be read (which then lets nobody in), is logged and shown
/// through Settings::remoteControlProblem. With "startBlackedOut" the output starts dark.
///
/// Lives in the main thread; make it before the backend starts, so that it hears the
/// library's first events.
class ShowControl : public QObject
{
    Q_OBJECT

public:
    explicit ShowControl(Settings *settings, QObject *parent = nullptr);
    ~ShowControl() override;

    /// The ports listened on now; 0 when off or not bound.
    [[nodiscard]] quint16 oscPort() const;
    [[nodiscard]] quint16 httpPort() const;
    [[nodiscard]] QString problem() const { return m_problem; }

    [[nodiscard]] ShowStateTracker *tracker() const { return m_tracker; }

private:
    void applyHosts();
    void applyListeners();
    void updateProblem();

    Settings *m_settings;
    ShowStateTracker *m_tracker; // a child
    ShowController *m_controller; // a child
    StartBlackout *m_startBlackout; // a child
    std::unique_ptr<AccessPolicy> m_policy;
    std::unique_ptr<OscServer> m_osc;
    std::unique_ptr<ShowControlHttpServer> m_http;
    QString m_hostsProblem;
    QString m_listenProblem;
    QString m_problem;
};
