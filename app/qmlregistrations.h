#pragma once

class BackendNotifier;
class EthernetInterfaceModel;
class ModelStack;
class OutputModel;
class PlacementController;
class PlacementHistory;
class QCoreApplication;

/// What the registrations created; all of it lives until the application object goes.
struct ApplicationObjects
{
    ModelStack *peerStack = nullptr;
    ModelStack *fixtureStack = nullptr;
    EthernetInterfaceModel *ethernetModel = nullptr;
    OutputModel *outputModel = nullptr;
    PlacementHistory *placementHistory = nullptr;
    PlacementController *placement = nullptr;
};

/// The fixture placement as a QML value type. Made before the log file is opened.
void registerFixtureSettingsType();

/// Creates the application's models, stacks and singletons and registers the QML modules that
/// carry them, each type in a module of its own at version 1.0 (its classes' QML_ELEMENT and
/// QML_SINGLETON, see app/CMakeLists.txt): the QML sources import exactly these. A singleton is
/// the object made here, handed to the QML engine when it first asks (QmlSingleton).
/// The stacks and the interface model become children of application. Call once, in the main
/// thread, before the backend starts publishing and before a QML engine imports a module.
ApplicationObjects registerApplicationTypes(QCoreApplication *application);

/// Registers the singleton "Notifier" (module tezmodules.Notifier) as notifier, which must
/// outlive every QML engine. Call after registerApplicationTypes().
void registerBackendNotifier(BackendNotifier *notifier);

/// Creates the application's notifier as a child of application, registers it as "Notifier"
/// and forwards its shutdown request to the backend's stop. Call after
/// registerApplicationTypes().
BackendNotifier *registerShutdownNotifier(QCoreApplication *application);
