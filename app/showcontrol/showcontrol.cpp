/*
 * Builds the OSC and HTTP servers from the settings, joins them to the show's state and
 * controller, and reports what is wrong with the configuration. The tracker, controller and policy
 * stay for the life of the object, while the servers are discarded and built anew when a port or
 * the address changes. A new host list only updates the policy, so the listeners stay up.
 * applyHosts() and applyListeners() each keep a problem text of their own, and updateProblem()
 * joins the two for the settings.
 */
#include "showcontrol.h"

#include <QHostAddress>
#include <QJsonObject>

#include "app/settings.h"

#include "accesspolicy.h"
#include "eventstream.h"
#include "librarycounters.h"
#include "metricstext.h"
#include "oscserver.h"
#include "processfigures.h"
#include "showcontroller.h"
#include "showcontrolhttpserver.h"
#include "showcontrollogging.h"
#include "showstatetracker.h"
#include "startblackout.h"

using namespace Qt::StringLiterals;

namespace {

// The interface and the sources, by their keys, as the store holds them, and what the fixtures
// get while no source delivers, as it applies.
ShowControlHttpServer::SettingsAccess settingsAccess(Settings *settings)
{
    // Captured by value below, because the functions returned outlive this call. The settings are
    // captured as a pointer and have to outlive them.
    const QStringList keys { QString::fromLatin1(Settings::kEthernetInterfaceKey),
                             QString::fromLatin1(Settings::kPrimarySourceKey),
                             QString::fromLatin1(Settings::kSecondarySourceKey) };
    return {
        [settings, keys] {
            QJsonObject values;
            for (const QString &key : keys)
                values.insert(key, settings->getValue(key).toString());
            values.insert(QString::fromLatin1(Settings::kVideoLossOutputKey),
                          settings->getVideoLossOutput());
            return values;
        },
        [settings](const QMap<QString, QString> &values) {
            for (auto it = values.cbegin(); it != values.cend(); ++it) {
                qCInfo(lcShowControl).noquote()
                        << "remote control sets" << it.key() << "to" << it.value();
                settings->setValue(it.key(), it.value());
            }
        },
    };
}

} // namespace

ShowControl::ShowControl(Settings *settings, QObject *parent)
    : QObject(parent),
      m_settings(settings),
      m_tracker(new ShowStateTracker(this)),
      m_controller(new ShowController(m_tracker, this)),
      m_startBlackout(new StartBlackout(m_controller, m_tracker, this)),
      m_policy(std::make_unique<AccessPolicy>())
{
    connect(settings, &Settings::settingChanged, this, [this](const QString &key) {
        if (key == QLatin1StringView(Settings::kRemoteControlHostsKey))
            applyHosts();
        else if (key == QLatin1StringView(Settings::kOscPortKey)
                 || key == QLatin1StringView(Settings::kHttpPortKey)
                 || key == QLatin1StringView(Settings::kRemoteControlAddressKey))
            applyListeners();
    });
    // The hosts come first, so the policy holds its list before a server can receive anything.
    applyHosts();
    applyListeners();
    // Looked at only here: the handler above does not react to a later change of this setting.
    if (settings->getStartBlackedOut()) {
        qCInfo(lcShowControl) << "starting blacked out";
        m_startBlackout->start();
    }
}

ShowControl::~ShowControl()
{
    // The servers refer to the policy and the tracker; they go first.
    m_http.reset();
    m_osc.reset();
}

quint16 ShowControl::oscPort() const
{
    return m_osc ? m_osc->port() : 0;
}

quint16 ShowControl::httpPort() const
{
    return m_http ? m_http->port() : 0;
}

void ShowControl::applyHosts()
{
    QString unreadable;
    const std::optional<AccessList> list =
            AccessList::parse(m_settings->getRemoteControlHosts(), &unreadable);
    if (list) {
        m_policy->setList(*list);
        m_hostsProblem.clear();
    } else {
        // One unreadable entry shuts out every host. Keeping the former list would leave hosts in
        // control that the new text may have meant to remove.
        m_policy->refuseAll();
        m_hostsProblem = tr("Remote control hosts: \"%1\" is neither an address nor a range; "
                            "no host may control.")
                                 .arg(unreadable);
        qCWarning(lcShowControl) << "remoteControlHosts: unreadable entry" << unreadable
                                 << "- refusing every host";
    }
    // Event streams that are already open were admitted under the former list, so they are checked
    // against the new one. During construction there is no HTTP server yet.
    if (m_http)
        m_http->events()->dropClients(
                [this](const QHostAddress &host) { return m_policy->allows(host); });
    updateProblem();
}

void ShowControl::applyListeners()
{
    // The old servers go first because the OSC socket is bound exclusively: a new one on the same
    // port would be refused while the old one holds it. Both are replaced even if one port
    // changed, which also discards OSC changes still waiting in a batch.
    m_http.reset();
    m_osc.reset();
    QStringList problems;
    const int oscPort = m_settings->getOscPort();
    const int httpPort = m_settings->getHttpPort();
    const QString addressText = m_settings->getRemoteControlAddress().trimmed();
    // An empty setting keeps this default, which listens on all interfaces.
    QHostAddress address(QHostAddress::Any);
    // An unreadable address starts no server at all; falling back to the default would open the
    // ports on more interfaces than were asked for.
    if (!addressText.isEmpty() && !address.setAddress(addressText)) {
        problems.append(tr("Remote control address \"%1\" is not an address.").arg(addressText));
        qCWarning(lcShowControl).noquote()
                << "remoteControlAddress" << addressText << "is not an address; not listening";
    } else {
        // A port of 0 or less leaves this server off without counting as a problem.
        if (oscPort > 0) {
            // Created without a parent, so the unique pointer is the only owner.
            m_osc = std::make_unique<OscServer>(m_tracker, m_policy.get());
            connect(m_osc.get(), &OscServer::outputRequested, m_controller,
                    &ShowController::applyOutput);
            connect(m_osc.get(), &OscServer::fixtureRequested, m_controller,
                    &ShowController::applyFixture);
            connect(m_osc.get(), &OscServer::sourceRequested, m_controller,
                    &ShowController::applySource);
            if (m_osc->listen(address, quint16(oscPort))) {
                qCInfo(lcShowControl).noquote()
                        << "OSC on" << address.toString() << "port" << oscPort;
            } else {
                problems.append(tr("OSC port %1: %2").arg(oscPort).arg(m_osc->errorString()));
                qCWarning(lcShowControl).noquote() << "cannot listen for OSC on"
                                                   << address.toString() << "port" << oscPort
                                                   << ":" << m_osc->errorString();
                // The error text has been read above, before it goes with the server. oscPort()
                // then gives 0, and HTTP is still tried.
                m_osc.reset();
            }
        }
        if (httpPort > 0) {
            m_http = std::make_unique<ShowControlHttpServer>(m_tracker, m_controller,
                                                             m_policy.get());
            // Passed as a function, so the figures are gathered when it is called and not when the
            // server is built.
            m_http->setMetrics([this] { return metrics(); });
            // A rebuilt server knows nothing of an earlier enableRemoteSetup(), so it is given the
            // access again.
            if (m_remoteSetup)
                m_http->setSettingsAccess(settingsAccess(m_settings));
            if (m_http->listen(address, quint16(httpPort))) {
                qCInfo(lcShowControl).noquote()
                        << "HTTP and the web panel on" << address.toString() << "port"
                        << httpPort;
            } else {
                problems.append(tr("HTTP port %1: %2").arg(httpPort).arg(m_http->errorString()));
                qCWarning(lcShowControl).noquote() << "cannot listen for HTTP on"
                                                   << address.toString() << "port" << httpPort
                                                   << ":" << m_http->errorString();
                m_http.reset();
            }
        }
    }
    // Empty when nothing failed, which clears the message of an earlier attempt.
    m_listenProblem = problems.join(u'\n');
    updateProblem();
}

void ShowControl::enableRemoteSetup()
{
    // Remembered for servers built later; one that is already running gets the access right away.
    m_remoteSetup = true;
    if (m_http)
        m_http->setSettingsAccess(settingsAccess(m_settings));
}

void ShowControl::setLayoutFixtures(std::function<QSet<quint64>()> layoutFixtures)
{
    m_layoutFixtures = std::move(layoutFixtures);
}

QByteArray ShowControl::metrics() const
{
    // Without a function for the layout's fixtures, the set is empty. The library and process
    // figures are read afresh on each call.
    return MetricsText::render(m_tracker->state(),
                               m_layoutFixtures ? m_layoutFixtures() : QSet<quint64>(),
                               LibraryCounters::now(), ProcessFigures::now());
}

void ShowControl::updateProblem()
{
    QStringList problems { m_hostsProblem, m_listenProblem };
    // Removes the empty texts, so a single problem is not joined to a blank line. With neither
    // problem present the result is empty, and the settings are told so too.
    problems.removeAll(QString());
    m_problem = problems.join(u'\n');
    m_settings->setRemoteControlProblem(m_problem);
}
