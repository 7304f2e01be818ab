#include "qmlregistrations.h"

#include <QCoreApplication>
#include <QtQml/qqml.h>

#include <libtez/messaging/fixturesettings.h>

#include "backendinterface.h"
#include "backendnotifier.h"
#include "logemitter.h"
#include "models/devicemodel.h"
#include "models/ethernetinterfacemodel.h"
#include "models/fixturemodelsingleton.h"
#include "models/layoutstore.h"
#include "models/modelstack.h"
#include "models/outputmodel.h"
#include "models/peermodelsingleton.h"
#include "models/servermodel.h"
#include "models/streamhandler.h"
#include "placement/placementcontroller.h"
#include "placement/placementhistory.h"
#include "qmlsingleton.h"
#include "settings.h"
#include "updatemanager.h"

// The type registration of each of the application's QML modules, written by Qt's type
// registrar from the classes' QML_ELEMENT and QML_SINGLETON. Each lies in an object file of a
// static library that nothing else names: calling them here keeps the linker from dropping
// them, and registers the modules in a fixed order before any engine imports one (an import
// finds its module registered and does not register it again).
void qml_register_types_tezmodules_LogEmitter();
void qml_register_types_tezmodels_ServerModel();
void qml_register_types_tezmodels_PeerModel();
void qml_register_types_tezmodels_DeviceModel();
void qml_register_types_tezmodels_FixtureModel();
void qml_register_types_tezmodels_FilterProxyModel();
void qml_register_types_tezmodels_EthernetModel();
void qml_register_types_tezmodules_StreamHandler();
void qml_register_types_tezmodules_Settings();
void qml_register_types_tezmodules_UpdateManager();
void qml_register_types_tezmodels_AvailableSourceModel();
void qml_register_types_tezmodels_FixtureSummary();
void qml_register_types_tezmodels_PlacementHistory();
void qml_register_types_tezmodels_Placement();
void qml_register_types_tezmodules_OutputControls();
void qml_register_types_tezmodules_Notifier();

void registerFixtureSettingsType()
{
    // A record of the library, which never includes QtQml and describes nothing to the QML
    // tools, so it is registered by hand; the URI only names its module.
    qmlRegisterAnonymousType<FixtureSettings>("FixtureSettings", 1);
}

ApplicationObjects registerApplicationTypes(QCoreApplication *application)
{
    ApplicationObjects objects;

    qml_register_types_tezmodules_LogEmitter();
    QmlSingleton<LogEmitter, LogEmitterSingleton>::set(LogEmitter::get());

    // Each stack owns its table model; the application object owns the stacks. Dynamic sorting
    // stays off, so rows keep their places until a view sorts again.
    auto *serverModel = new ServerModel; // owned by the stack below
    objects.peerStack = new ModelStack(serverModel, false);
    objects.peerStack->setParent(application);
    QObject::connect(objects.peerStack, &ModelStack::selectionChanged, serverModel,
                     &ServerModel::onSelectionChanged);
    qml_register_types_tezmodels_ServerModel();
    qml_register_types_tezmodels_PeerModel();
    QmlSingleton<ModelStack, PeerModelSingleton>::set(objects.peerStack);

    // Its placements persist in the per-user layout file; owned by the stack below.
    auto *deviceModel = new DeviceModel(LayoutStore::defaultPath(), nullptr);
    objects.fixtureStack = new ModelStack(deviceModel, false);
    objects.fixtureStack->setParent(application);
    QObject::connect(objects.fixtureStack, &ModelStack::selectionChanged, deviceModel,
                     &DeviceModel::onSelectionChanged);
    qml_register_types_tezmodels_DeviceModel();
    qml_register_types_tezmodels_FixtureModel();
    QmlSingleton<ModelStack, FixtureModelSingleton>::set(objects.fixtureStack);
    qml_register_types_tezmodels_FilterProxyModel();

    objects.ethernetModel = new EthernetInterfaceModel(application);
    qml_register_types_tezmodels_EthernetModel();
    QmlSingleton<EthernetInterfaceModel, EthernetModelSingleton>::set(objects.ethernetModel);

    // Each accessor creates its singleton on first use, here and in this order.
    qml_register_types_tezmodules_StreamHandler();
    QmlSingleton<StreamHandler, StreamHandlerSingleton>::set(StreamHandler::instance());
    // The fixtures learn the frame they are cut from, to tell which lie outside it.
    QObject::connect(StreamHandler::instance(), &StreamHandler::frameSizeChanged, deviceModel,
                     [deviceModel] {
                         deviceModel->setFrameSize(StreamHandler::instance()->frameSize());
                     });
    qml_register_types_tezmodules_Settings();
    QmlSingleton<Settings, SettingsSingleton>::set(Settings::instance());
    qml_register_types_tezmodules_UpdateManager();
    QmlSingleton<UpdateManager, UpdateManagerSingleton>::set(UpdateManager::instance());

    qml_register_types_tezmodels_AvailableSourceModel();
    qml_register_types_tezmodels_FixtureSummary();

    // The layout's undo history and the placement commands, both children of the fixture stack
    // they work on.
    objects.placementHistory = new PlacementHistory(deviceModel, objects.fixtureStack);
    qml_register_types_tezmodels_PlacementHistory();
    QmlSingleton<PlacementHistory, PlacementHistorySingleton>::set(objects.placementHistory);
    objects.placement = new PlacementController(objects.fixtureStack, objects.placementHistory,
                                                objects.fixtureStack);
    qml_register_types_tezmodels_Placement();
    QmlSingleton<PlacementController, PlacementSingleton>::set(objects.placement);

    objects.outputModel = new OutputModel(application);
    qml_register_types_tezmodules_OutputControls();
    QmlSingleton<OutputModel, OutputControlsSingleton>::set(objects.outputModel);
    return objects;
}

void registerBackendNotifier(BackendNotifier *notifier)
{
    qml_register_types_tezmodules_Notifier();
    QmlSingleton<BackendNotifier, NotifierSingleton>::set(notifier);
}

BackendNotifier *registerShutdownNotifier(QCoreApplication *application)
{
    auto *notifier = new BackendNotifier(application);
    registerBackendNotifier(notifier);
    QObject::connect(notifier, &BackendNotifier::requestShutdown, BackendInterface::instance(),
                     &BackendInterface::requestStop);
    return notifier;
}
