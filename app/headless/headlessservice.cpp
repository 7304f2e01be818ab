#include "headlessservice.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QLoggingCategory>
#include <QStringList>
#include <QThread>

#include <chrono>
#include <iterator>
#include <memory>

#include "app/backendinterface.h"
#include "app/logemitter.h"
#include "app/logpruning.h"
#include "app/models/devicemodel.h"
#include "app/models/layoutstore.h"
#include "app/settings.h"
#include "app/showcontrol/showcontrol.h"
#include "app/shutdowncontroller.h"
#include "app/terminationsignals.h"

#include "headlessoptions.h"
#include "librarychoices.h"
#include "systemdnotifier.h"
#include "watchdogpinger.h"

using namespace Qt::StringLiterals;

Q_STATIC_LOGGING_CATEGORY(lcHeadless, "app.headless")

namespace {

// What a controller in a rack needs set, in the order the first log line names them.
constexpr const char *kServiceKeys[] = {
    Settings::kEthernetInterfaceKey,    Settings::kPrimarySourceKey,
    Settings::kSecondarySourceKey,      Settings::kRemoteControlAddressKey,
    Settings::kRemoteControlHostsKey,   Settings::kOscPortKey,
    Settings::kHttpPortKey,
};

// Gives the options' values to the run, then the defaults of a machine nobody has set up yet
// to the show-control settings the store does not hold; returns the service's keys that
// neither the store nor the options set.
QStringList applyRunValues(Settings *settings, const HeadlessOptions &options)
{
    QStringList given;
    for (const HeadlessOptions::Override &entry : options.overrides) {
        settings->setValueForRun(entry.key, entry.value);
        given.append(entry.key);
    }
    QStringList missing;
    for (const char *keyName : kServiceKeys) {
        const QString key = QString::fromLatin1(keyName);
        if (!settings->isStored(key) && !given.contains(key))
            missing.append(key);
    }
    const auto defaultFor = [&](const char *key, const QVariant &value) {
        if (missing.contains(QLatin1StringView(key)))
            settings->setValueForRun(QString::fromLatin1(key), value);
    };
    defaultFor(Settings::kRemoteControlAddressKey, QString::fromLatin1(HeadlessService::kAddress));
    defaultFor(Settings::kOscPortKey, HeadlessService::kOscPort);
    defaultFor(Settings::kHttpPortKey, HeadlessService::kHttpPort);
    return missing;
}

// The first line of the log: where the settings come from, what is still to set, and where
// the show control listens.
QString startNotice(const Settings *settings, const QStringList &missing, bool empty)
{
    QString address = settings->getRemoteControlAddress();
    if (address.isEmpty())
        address = u"every address"_s;
    const QString listening = u"show control on %1 (OSC port %2, HTTP port %3; 0 is off)"_s.arg(
            address, QString::number(settings->getOscPort()),
            QString::number(settings->getHttpPort()));
    const QString store = settings->storeLocation();
    if (empty)
        return u"no settings in %1: set %2 to run this controller; until then %3"_s.arg(
                store, missing.join(u", "_s), listening);
    if (!missing.isEmpty())
        return u"settings from %1; not set: %2; %3"_s.arg(store, missing.join(u", "_s),
                                                          listening);
    return u"settings from %1; %2"_s.arg(store, listening);
}

} // namespace

int HeadlessService::run(const HeadlessOptions &options)
{
    Settings *settings = Settings::instance();
    const QStringList missing = applyRunValues(settings, options);
    const bool nothingSet = missing.size() == qsizetype(std::size(kServiceKeys));

    const QString logDirectory = LogEmitter::logDirectory();
    const QDateTime startTime = QDateTime::currentDateTime();
    LogEmitter::init(LogEmitter::logFilePath(logDirectory, startTime));
    qCInfo(lcHeadless).noquote() << startNotice(settings, missing, nothingSet);
    qCInfo(lcHeadless).noquote() << "Vendrel" << QCoreApplication::applicationVersion()
                                 << "without a window; log" << LogEmitter::get()->logFile();
    pruneLogFiles(logDirectory, settings->getLogFilesKept(), settings->getLogDaysKept(),
                  startTime);

    // The window's layout: placements are sent to fixtures from their first status request on,
    // and kept when the redundancy follows another master's.
    auto devices = std::make_unique<DeviceModel>(LayoutStore::defaultPath(), nullptr);
    qCInfo(lcHeadless).noquote() << "layout" << LayoutStore::defaultPath();
    auto showControl = std::make_unique<ShowControl>(settings);
    // Set up from the front of house: the interface and the sources over HTTP, followed at once.
    showControl->enableRemoteSetup();
    showControl->setLayoutFixtures([layout = devices->layoutStore()] { return layout->ids(); });
    auto choices = std::make_unique<LibraryChoices>(settings);
    QObject::connect(choices.get(), &LibraryChoices::ready, choices.get(),
                     [](const QString &stateText) {
                         qCInfo(lcHeadless).noquote() << "ready:" << stateText;
                         SystemdNotifier::notify("READY=1\nSTATUS=" + stateText.toUtf8());
                     });

    BackendInterface *backend = BackendInterface::instance();
    ShutdownController shutdown(backend);
    TerminationSignals termination;
    QObject::connect(&termination, &TerminationSignals::terminationRequested, &shutdown,
                     [&shutdown](int signalNumber) {
                         qCInfo(lcHeadless) << "signal" << signalNumber << "- stopping";
                         SystemdNotifier::notify("STOPPING=1");
                         shutdown.requestShutdown(0);
                     });
    backend->startBackend();
    choices->start();

    const auto watchdog = std::chrono::duration_cast<std::chrono::milliseconds>(
            SystemdNotifier::watchdogInterval());
    if (watchdog.count() > 0) {
        // Half the interval, as the service manager recommends, so that one late ping is no
        // restart.
        auto *pinger = new WatchdogPinger(watchdog / 2); // deleted when the backend ends
        pinger->moveToThread(backend->backendThread());
        QObject::connect(backend->backendThread(), &QThread::finished, pinger,
                         &QObject::deleteLater);
        QMetaObject::invokeMethod(pinger, &WatchdogPinger::start);
    }

    const int exitCode = QCoreApplication::exec();
    // Nothing that the backend publishes into may go before it has stopped.
    shutdown.waitForBackend();
    settings->sync();
    choices.reset();
    showControl.reset();
    devices.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    qCInfo(lcHeadless) << "stopped with exit code" << exitCode;
    LogEmitter::restorePreviousHandler();
    return exitCode;
}
