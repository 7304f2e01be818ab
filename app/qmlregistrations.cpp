#include "qmlregistrations.h"

#include <QCoreApplication>

#include <libtez/messaging/fixturesettings.h>

#include "backendinterface.h"
#include "backendnotifier.h"
#include "logemitter.h"
#include "models/availablesourcemodel.h"
#include "models/devicemodel.h"
#include "models/ethernetinterfacemodel.h"
#include "models/filterproxymodel.h"
#include "models/layoutstore.h"
#include "models/modelstack.h"
#include "models/servermodel.h"
#include "models/streamhandler.h"
#include "settings.h"
#include "updatemanager.h"

void registerFixtureSettingsType()
{
    qmlRegisterAnonymousType<FixtureSettings>("FixtureSettings", 1);
}

ApplicationObjects registerApplicationTypes(QCoreApplication *application)
{
    ApplicationObjects objects;

    qmlRegisterSingletonInstance("tezmodules.LogEmitter", 1, 0, "LogEmitter", LogEmitter::get());

    // Each stack owns its table model; the application object owns the stacks. Dynamic sorting
    // stays off, so rows keep their places until a view sorts again.
    auto *serverModel = new ServerModel; // owned by the stack below
    objects.peerStack = new ModelStack(serverModel, false);
    objects.peerStack->setParent(application);
    QObject::connect(objects.peerStack, &ModelStack::selectionChanged, serverModel,
                     &ServerModel::onSelectionChanged);
    qmlRegisterType<ServerModel>("tezmodels.ServerModel", 1, 0, "ServerModel");
    qmlRegisterSingletonInstance("tezmodels.PeerModel", 1, 0, "PeerModel", objects.peerStack);

    // Its placements persist in the per-user layout file; owned by the stack below.
    auto *deviceModel = new DeviceModel(LayoutStore::defaultPath(), nullptr);
    objects.fixtureStack = new ModelStack(deviceModel, false);
    objects.fixtureStack->setParent(application);
    QObject::connect(objects.fixtureStack, &ModelStack::selectionChanged, deviceModel,
                     &DeviceModel::onSelectionChanged);
    qmlRegisterType<DeviceModel>("tezmodels.DeviceModel", 1, 0, "DeviceModel");
    qmlRegisterSingletonInstance("tezmodels.FixtureModel", 1, 0, "FixtureModel",
                                 objects.fixtureStack);
    qmlRegisterType<FilterProxyModel>("tezmodels.FilterProxyModel", 1, 0, "FilterProxyModel");

    objects.ethernetModel = new EthernetInterfaceModel(application);
    qmlRegisterSingletonInstance("tezmodels.EthernetModel", 1, 0, "EthernetModel",
                                 objects.ethernetModel);

    // Each accessor creates its singleton on first use, here and in this order.
    qmlRegisterSingletonInstance("tezmodules.StreamHandler", 1, 0, "StreamHandler",
                                 StreamHandler::instance());
    qmlRegisterSingletonInstance("tezmodules.Settings", 1, 0, "Settings", Settings::instance());
    qmlRegisterSingletonInstance("tezmodules.UpdateManager", 1, 0, "UpdateManager",
                                 UpdateManager::instance());

    qmlRegisterType<AvailableSourceModel>("tezmodels.AvailableSourceModel", 1, 0,
                                          "AvailableSourceModel");
    return objects;
}

BackendNotifier *registerShutdownNotifier(QCoreApplication *application)
{
    auto *notifier = new BackendNotifier(application);
    registerBackendNotifier(notifier);
    QObject::connect(notifier, &BackendNotifier::requestShutdown, BackendInterface::instance(),
                     &BackendInterface::requestStop);
    return notifier;
}
