#pragma once

#include <QtQml/qqml.h>

#include "qmlregistrationtable.h"

class BackendNotifier;
class EthernetInterfaceModel;
class ModelStack;
class OutputModel;
class QCoreApplication;

/// What the registrations created; all of it lives until the application object goes.
struct ApplicationObjects
{
    ModelStack *peerStack = nullptr;
    ModelStack *fixtureStack = nullptr;
    EthernetInterfaceModel *ethernetModel = nullptr;
    OutputModel *outputModel = nullptr;
};

/// The fixture placement as a QML value type. Made before the log file is opened.
void registerFixtureSettingsType();

/// Creates the application's models, stacks and singletons and registers them for QML, each in
/// a module of its own at version 1.0, in the order of qmlregistrationtable.h: the QML sources
/// import exactly these.
/// The stacks and the interface model become children of application. Call once, in the main
/// thread, before the backend starts publishing.
ApplicationObjects registerApplicationTypes(QCoreApplication *application);

/// The object the user interface asks for shutdown through, as the singleton "Notifier".
/// Call after registerApplicationTypes(); the notifier must outlive every QML engine.
template<typename Notifier>
void registerBackendNotifier(Notifier *notifier)
{
    qmlRegisterSingletonInstance(QmlRegistration::kNotifier.uri, 1, 0,
                                 QmlRegistration::kNotifier.element, notifier);
}

/// Creates the application's notifier as a child of application, registers it as "Notifier"
/// and forwards its shutdown request to the backend's stop. Call after
/// registerApplicationTypes().
BackendNotifier *registerShutdownNotifier(QCoreApplication *application);
