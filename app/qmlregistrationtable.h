#pragma once

// The application's QML registrations, in the order in which they are made: the one table that
// the run-time registration (qmlregistrations.cpp) and the type descriptions for qmllint
// (qmllint/CMakeLists.txt reads the X(...) lines below) are both made from, so that a type added
// or renamed here reaches both.
//
// X(name, uri, class, kind, header, lint dependencies): name is the element name (the last part
// of the URI), kind one of QmlRegistration::Kind, header the class's include path, lint
// dependencies the QML modules (separated by spaces) that describe the types of its properties.
// One entry per line, each line starting with "X(".
// clang-format off
#define TEZ_QML_REGISTRATIONS(X) \
X(FixtureSettings, "FixtureSettings", FixtureSettings, Anonymous, "libtez/messaging/fixturesettings.h", "") \
X(LogEmitter, "tezmodules.LogEmitter", LogEmitter, Singleton, "app/logemitter.h", "") \
X(ServerModel, "tezmodels.ServerModel", ServerModel, Creatable, "app/models/servermodel.h", "") \
X(PeerModel, "tezmodels.PeerModel", ModelStack, Singleton, "app/models/modelstack.h", "QtQml.Models tezmodels.FilterProxyModel") \
X(DeviceModel, "tezmodels.DeviceModel", DeviceModel, Creatable, "app/models/devicemodel.h", "") \
X(FixtureModel, "tezmodels.FixtureModel", ModelStack, Singleton, "app/models/modelstack.h", "QtQml.Models tezmodels.FilterProxyModel") \
X(FilterProxyModel, "tezmodels.FilterProxyModel", FilterProxyModel, Creatable, "app/models/filterproxymodel.h", "") \
X(EthernetModel, "tezmodels.EthernetModel", EthernetInterfaceModel, Singleton, "app/models/ethernetinterfacemodel.h", "") \
X(StreamHandler, "tezmodules.StreamHandler", StreamHandler, Singleton, "app/models/streamhandler.h", "QtMultimedia") \
X(Settings, "tezmodules.Settings", Settings, Singleton, "app/settings.h", "") \
X(UpdateManager, "tezmodules.UpdateManager", UpdateManager, Singleton, "app/updatemanager.h", "") \
X(AvailableSourceModel, "tezmodels.AvailableSourceModel", AvailableSourceModel, Creatable, "app/models/availablesourcemodel.h", "") \
X(FixtureSummary, "tezmodels.FixtureSummary", FixtureSummary, Creatable, "app/models/fixturesummary.h", "QtQml.Models") \
X(PlacementHistory, "tezmodels.PlacementHistory", PlacementHistory, Singleton, "app/placement/placementhistory.h", "") \
X(Placement, "tezmodels.Placement", PlacementController, Singleton, "app/placement/placementcontroller.h", "") \
X(OutputControls, "tezmodules.OutputControls", OutputModel, Singleton, "app/models/outputmodel.h", "") \
X(Notifier, "tezmodules.Notifier", BackendNotifier, Singleton, "app/backendnotifier.h", "")
// clang-format on

namespace QmlRegistration {

enum class Kind {
    Anonymous, ///< a value type without element name; the URI names only its module
    Creatable, ///< a type QML may instantiate
    Singleton, ///< an instance made by the application and handed to QML
};

/// One registration, always at version 1.0.
struct Entry
{
    const char *uri;
    const char *element;
    Kind kind;
};

#define TEZ_QML_ENTRY(name, uri, type, kind, header, dependencies)                                \
    inline constexpr Entry k##name { uri, #name, Kind::kind };
TEZ_QML_REGISTRATIONS(TEZ_QML_ENTRY)
#undef TEZ_QML_ENTRY

#define TEZ_QML_ENTRY(name, uri, type, kind, header, dependencies) k##name,
/// Every registration, in order.
inline constexpr Entry kAll[] = { TEZ_QML_REGISTRATIONS(TEZ_QML_ENTRY) };
#undef TEZ_QML_ENTRY

} // namespace QmlRegistration
