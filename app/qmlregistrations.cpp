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
#include "models/fixturesummary.h"
#include "models/layoutstore.h"
#include "models/modelstack.h"
#include "models/outputmodel.h"
#include "models/servermodel.h"
#include "models/streamhandler.h"
#include "placement/placementcontroller.h"
#include "placement/placementhistory.h"
#include "qmlregistrationtable.h"
#include "settings.h"
#include "updatemanager.h"

using QmlRegistration::Entry;
using QmlRegistration::Kind;

namespace {

// The class of each registration, as the table names it, so that the registrations below can
// only register what the lint descriptions describe.
template<const Entry &entry>
struct TableType;
#define TEZ_QML_TABLE_TYPE(name, uri, type, kind, header, dependencies)                            \
    template<>                                                                                     \
    struct TableType<QmlRegistration::k##name>                                                     \
    {                                                                                              \
        using Type = type;                                                                         \
    };
TEZ_QML_REGISTRATIONS(TEZ_QML_TABLE_TYPE)
#undef TEZ_QML_TABLE_TYPE

template<const Entry &entry>
void registerCreatable()
{
    static_assert(entry.kind == Kind::Creatable);
    qmlRegisterType<typename TableType<entry>::Type>(entry.uri, 1, 0, entry.element);
}

template<const Entry &entry>
void registerSingleton(typename TableType<entry>::Type *instance)
{
    static_assert(entry.kind == Kind::Singleton);
    qmlRegisterSingletonInstance(entry.uri, 1, 0, entry.element, instance);
}

} // namespace

void registerFixtureSettingsType()
{
    constexpr const Entry &entry = QmlRegistration::kFixtureSettings;
    static_assert(entry.kind == Kind::Anonymous);
    qmlRegisterAnonymousType<TableType<entry>::Type>(entry.uri, 1);
}

ApplicationObjects registerApplicationTypes(QCoreApplication *application)
{
    ApplicationObjects objects;

    registerSingleton<QmlRegistration::kLogEmitter>(LogEmitter::get());

    // Each stack owns its table model; the application object owns the stacks. Dynamic sorting
    // stays off, so rows keep their places until a view sorts again.
    auto *serverModel = new ServerModel; // owned by the stack below
    objects.peerStack = new ModelStack(serverModel, false);
    objects.peerStack->setParent(application);
    QObject::connect(objects.peerStack, &ModelStack::selectionChanged, serverModel,
                     &ServerModel::onSelectionChanged);
    registerCreatable<QmlRegistration::kServerModel>();
    registerSingleton<QmlRegistration::kPeerModel>(objects.peerStack);

    // Its placements persist in the per-user layout file; owned by the stack below.
    auto *deviceModel = new DeviceModel(LayoutStore::defaultPath(), nullptr);
    objects.fixtureStack = new ModelStack(deviceModel, false);
    objects.fixtureStack->setParent(application);
    QObject::connect(objects.fixtureStack, &ModelStack::selectionChanged, deviceModel,
                     &DeviceModel::onSelectionChanged);
    registerCreatable<QmlRegistration::kDeviceModel>();
    registerSingleton<QmlRegistration::kFixtureModel>(objects.fixtureStack);
    registerCreatable<QmlRegistration::kFilterProxyModel>();

    objects.ethernetModel = new EthernetInterfaceModel(application);
    registerSingleton<QmlRegistration::kEthernetModel>(objects.ethernetModel);

    // Each accessor creates its singleton on first use, here and in this order.
    registerSingleton<QmlRegistration::kStreamHandler>(StreamHandler::instance());
    // The fixtures learn the frame they are cut from, to tell which lie outside it.
    QObject::connect(StreamHandler::instance(), &StreamHandler::frameSizeChanged, deviceModel,
                     [deviceModel] {
                         deviceModel->setFrameSize(StreamHandler::instance()->frameSize());
                     });
    registerSingleton<QmlRegistration::kSettings>(Settings::instance());
    registerSingleton<QmlRegistration::kUpdateManager>(UpdateManager::instance());

    registerCreatable<QmlRegistration::kAvailableSourceModel>();
    registerCreatable<QmlRegistration::kFixtureSummary>();

    // The layout's undo history and the placement commands, both children of the fixture stack
    // they work on.
    auto *history = new PlacementHistory(deviceModel, objects.fixtureStack);
    registerSingleton<QmlRegistration::kPlacementHistory>(history);
    registerSingleton<QmlRegistration::kPlacement>(
            new PlacementController(objects.fixtureStack, history, objects.fixtureStack));

    objects.outputModel = new OutputModel(application);
    registerSingleton<QmlRegistration::kOutputControls>(objects.outputModel);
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
