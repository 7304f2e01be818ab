/*
 * Registers the application's types once, as the program does, and probes them from small QML
 * documents compiled in one shared engine. Table-driven tests check that each listed singleton is
 * the expected C++ object, that each listed creatable type has the expected class, and that
 * version 2.0 of their modules is refused. The remaining tests send bus messages and follow the
 * data through the registered stacks, up to QML or back to a command. The registered objects
 * outlive each test, so fixtures and peers published by one test are still there in the next.
 */
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "app/backendnotifier.h"
#include "app/logemitter.h"
#include "app/models/devicemodel.h"
#include "app/models/ethernetinterfacemodel.h"
#include "app/models/modelstack.h"
#include "app/models/servermodel.h"
#include "app/models/outputmodel.h"
#include "app/models/streamhandler.h"
#include "app/placement/placementcontroller.h"
#include "app/placement/placementhistory.h"
#include "app/qmlregistrations.h"
#include "app/settings.h"
#include "app/updatemanager.h"
#include "busprobe.h"
#include "isolatedsettings.h"

using namespace Qt::StringLiterals;
using namespace MessageCatalog;

class tst_QmlRegistrations : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void singletonsResolve_data();
    void singletonsResolve();
    void creatableTypesResolve_data();
    void creatableTypesResolve();
    void otherVersionFails_data();
    void otherVersionFails();
    void secondEngineIsRefused();
    void typelessModuleResolves();
    void placementReadsAsValueType();
    void fixtureSelectionReachesTheModel();
    void peerSelectionReachesTheModel();

private:
    std::unique_ptr<QObject> create(const QByteArray &qml, QString *errors = nullptr);

    QTemporaryDir m_dir;
    // Pointers filled in once by initTestCase(). The two stacks and the Ethernet model are checked
    // there to be children of qApp, so this struct does not own them.
    ApplicationObjects m_objects;
    BackendNotifier *m_notifier = nullptr;
    // One engine, as in the application: a singleton instance belongs to one engine only.
    std::unique_ptr<QQmlEngine> m_engine;
    // Raised for each document, so that every probe gets a URL of its own (probe1.qml, probe2.qml,
    // ...).
    int m_documents = 0;
};

// The order matters: settings are redirected to the temporary folder before the registrations run,
// so that nothing they read or write touches the user's own store, and the engine comes last, when
// everything it may import is registered.
void tst_QmlRegistrations::initTestCase()
{
    QVERIFY(m_dir.isValid());
    isolateSettings(m_dir.path());
    registerFixtureSettingsType();
    m_objects = registerApplicationTypes(qApp);
    m_notifier = registerShutdownNotifier(qApp);
    QVERIFY(m_objects.peerStack && m_objects.fixtureStack && m_objects.ethernetModel);
    QCOMPARE(m_objects.peerStack->parent(), qApp);
    QCOMPARE(m_objects.fixtureStack->parent(), qApp);
    QCOMPARE(m_objects.ethernetModel->parent(), qApp);
    m_engine = std::make_unique<QQmlEngine>();
}

void tst_QmlRegistrations::cleanupTestCase()
{
    // The engine must not take the registered objects with it (the sanitizer would see the
    // use after free below).
    m_engine.reset();
    QCOMPARE(m_objects.fixtureStack->parent(), qApp);
    QCOMPARE(LogEmitter::get()->logFile(), u"log.txt"_s);
}

// Compiles the text in the shared engine and returns the root object, which the caller owns. A
// document that does not compile, such as one with an unknown import, gives null. The error text
// is taken before the object is created, so it covers compiling alone and is empty for a document
// that compiled.
std::unique_ptr<QObject> tst_QmlRegistrations::create(const QByteArray &qml, QString *errors)
{
    QQmlComponent component(m_engine.get());
    component.setData(qml, QUrl(u"qrc:/probe%1.qml"_s.arg(++m_documents)));
    if (errors)
        *errors = component.errorString();
    if (component.isError())
        return nullptr;
    return std::unique_ptr<QObject>(component.create());
}

// Runs after initTestCase(), so the pointers in m_objects are set by now. The casts are needed
// because a cell must have exactly the type its column was declared with; QTest does not convert a
// derived pointer to QObject *.
void tst_QmlRegistrations::singletonsResolve_data()
{
    QTest::addColumn<QByteArray>("uri");
    QTest::addColumn<QByteArray>("element");
    QTest::addColumn<QObject *>("instance");

    QTest::newRow("LogEmitter") << "tezmodules.LogEmitter"_ba << "LogEmitter"_ba
                                << static_cast<QObject *>(LogEmitter::get());
    QTest::newRow("PeerModel") << "tezmodels.PeerModel"_ba << "PeerModel"_ba
                               << static_cast<QObject *>(m_objects.peerStack);
    QTest::newRow("FixtureModel") << "tezmodels.FixtureModel"_ba << "FixtureModel"_ba
                                  << static_cast<QObject *>(m_objects.fixtureStack);
    QTest::newRow("EthernetModel") << "tezmodels.EthernetModel"_ba << "EthernetModel"_ba
                                   << static_cast<QObject *>(m_objects.ethernetModel);
    QTest::newRow("StreamHandler") << "tezmodules.StreamHandler"_ba << "StreamHandler"_ba
                                   << static_cast<QObject *>(StreamHandler::instance());
    QTest::newRow("Settings") << "tezmodules.Settings"_ba << "Settings"_ba
                              << static_cast<QObject *>(Settings::instance());
    QTest::newRow("UpdateManager") << "tezmodules.UpdateManager"_ba << "UpdateManager"_ba
                                   << static_cast<QObject *>(UpdateManager::instance());
    QTest::newRow("PlacementHistory") << "tezmodels.PlacementHistory"_ba << "PlacementHistory"_ba
                                      << static_cast<QObject *>(m_objects.placementHistory);
    QTest::newRow("Placement") << "tezmodels.Placement"_ba << "Placement"_ba
                               << static_cast<QObject *>(m_objects.placement);
    QTest::newRow("OutputControls") << "tezmodules.OutputControls"_ba << "OutputControls"_ba
                                    << static_cast<QObject *>(m_objects.outputModel);
    QTest::newRow("Notifier") << "tezmodules.Notifier"_ba << "Notifier"_ba
                              << static_cast<QObject *>(m_notifier);
}

void tst_QmlRegistrations::singletonsResolve()
{
    QFETCH(QByteArray, uri);
    QFETCH(QByteArray, element);
    QFETCH(QObject *, instance);
    QString errors;
    // For the LogEmitter row this gives "QtObject { property QtObject probe: LogEmitter }" below
    // the two imports: the singleton's name is read as a value and kept in a property that C++ can
    // fetch.
    const auto object = create("import QtQml\nimport " + uri + " 1.0\nQtObject { property QtObject probe: "
                                       + element + " }",
                               &errors);
    QVERIFY2(object, qPrintable(errors));
    // Compares addresses, so an equal but separate instance made by the engine would fail.
    QCOMPARE(object->property("probe").value<QObject *>(), instance);
}

void tst_QmlRegistrations::creatableTypesResolve_data()
{
    QTest::addColumn<QByteArray>("uri");
    QTest::addColumn<QByteArray>("element");
    QTest::addColumn<QByteArray>("className");
    QTest::newRow("ServerModel") << "tezmodels.ServerModel"_ba << "ServerModel"_ba
                                 << "ServerModel"_ba;
    QTest::newRow("DeviceModel") << "tezmodels.DeviceModel"_ba << "DeviceModel"_ba
                                 << "DeviceModel"_ba;
    QTest::newRow("FilterProxyModel") << "tezmodels.FilterProxyModel"_ba << "FilterProxyModel"_ba
                                      << "FilterProxyModel"_ba;
    QTest::newRow("AvailableSourceModel") << "tezmodels.AvailableSourceModel"_ba
                                          << "AvailableSourceModel"_ba
                                          << "AvailableSourceModel"_ba;
    QTest::newRow("FixtureSummary") << "tezmodels.FixtureSummary"_ba << "FixtureSummary"_ba
                                    << "FixtureSummary"_ba;
}

// The type is written as an element here, not read as a value, which works for types registered as
// creatable. It is itself the root of the document, so QtQml need not be imported.
void tst_QmlRegistrations::creatableTypesResolve()
{
    QFETCH(QByteArray, uri);
    QFETCH(QByteArray, element);
    QFETCH(QByteArray, className);
    QString errors;
    const auto object = create("import " + uri + " 1.0\n" + element + " {}", &errors);
    QVERIFY2(object, qPrintable(errors));
    // The element name is free to differ from the C++ class, so the class is checked apart from
    // the name.
    QCOMPARE(QByteArray(object->metaObject()->className()), className);
}

// Lists the modules of both tables above, the singletons and the creatable types. A module added
// to either of them needs its entry here too.
void tst_QmlRegistrations::otherVersionFails_data()
{
    QTest::addColumn<QByteArray>("uri");
    for (const char *uri :
         { "tezmodules.LogEmitter", "tezmodels.ServerModel", "tezmodels.PeerModel",
           "tezmodels.DeviceModel", "tezmodels.FixtureModel", "tezmodels.FilterProxyModel",
           "tezmodels.EthernetModel", "tezmodules.StreamHandler", "tezmodules.Settings",
           "tezmodules.UpdateManager", "tezmodels.AvailableSourceModel",
           "tezmodels.FixtureSummary", "tezmodels.PlacementHistory", "tezmodels.Placement",
           "tezmodules.OutputControls", "tezmodules.Notifier" })
        QTest::newRow(uri) << QByteArray(uri);
}

void tst_QmlRegistrations::otherVersionFails()
{
    QFETCH(QByteArray, uri);
    QString errors;
    // The document uses nothing from the module, so the import's version is what makes it fail;
    // the message checked next tells this apart from a mistake in the document.
    QVERIFY(!create("import QtQml\nimport " + uri + " 2.0\nQtObject {}", &errors));
    QVERIFY2(errors.contains(u"not installed"_s), qPrintable(errors));
}

// A singleton is the application's one object, as with a registered instance: an engine
// other than the first one to take it gets nothing, and the object stays the first one's.
void tst_QmlRegistrations::secondEngineIsRefused()
{
    const QByteArray qml = "import QtQml\nimport tezmodules.Settings 1.0\n"
                           "QtObject { property QtObject probe: Settings }";
    // Lets the shared engine take the singleton first. Without this the test, when run alone,
    // would make the second engine the first one to ask.
    QVERIFY(create(qml));
    QQmlEngine other;
    QQmlComponent component(&other);
    component.setData(qml, QUrl(u"qrc:/other.qml"_s));
    // An expected message that does not arrive fails the test, so these two calls check the
    // refusal as well as keeping it out of the log.
    QTest::ignoreMessage(QtWarningMsg,
                         "The singleton Settings belongs to another QML engine already");
    QTest::ignoreMessage(QtCriticalMsg, QRegularExpression(u"\"Settings\" is not available"_s));
    std::unique_ptr<QObject> object(component.create());
    // Either result counts as a refusal: no object at all, or an object whose probe property is
    // null.
    QVERIFY(!object || !object->property("probe").value<QObject *>());
    // The failed attempt must not have taken the object away from the engine that had it before.
    QCOMPARE(create(qml)->property("probe").value<QObject *>(), Settings::instance());
}

// Nothing of the module is used in the document: the import on its own has to resolve.
void tst_QmlRegistrations::typelessModuleResolves()
{
    QString errors;
    QVERIFY2(create("import QtQml\nimport TezModels 1.0\nQtObject {}", &errors),
             qPrintable(errors));
}

void tst_QmlRegistrations::placementReadsAsValueType()
{
    EventSource library;
    Message<Event::Fixture> added;
    added.header.action = Action::Added;
    added.payload.fixtureId = 42;
    library.publish(added);
    auto *devices = qobject_cast<DeviceModel *>(m_objects.fixtureStack->sourceModel());
    QVERIFY(devices);
    // Other tests publish fixtures into the same model, so the row is not fixed. The new fixture
    // is taken to be the last one.
    const int row = devices->rowCount() - 1;
    const FixtureSettings placement { QPoint(30, 40), 15.0f, 2.0f };
    // Stored as a whole FixtureSettings in one variant, the form in which QML later gets it back
    // from get().
    QVERIFY(devices->setData(devices->index(row, 0), QVariant::fromValue(placement),
                             DeviceModel::AppSettingsRole));

    QString errors;
    // Reads through a chain of values: get(row) gives the fixture, appSettings the stored struct,
    // and position.x a member of a member. With the values above this must give 30 for x and 2 for
    // zoom; 2 is exact as a float, so the plain comparison holds.
    const auto object = create("import QtQml\nimport tezmodels.FixtureModel 1.0\n"
                               "QtObject {\n"
                               "    property int x: FixtureModel.sourceModel.get("
                                       + QByteArray::number(row)
                                       + ").appSettings.position.x\n"
                                         "    property real zoom: FixtureModel.sourceModel.get("
                                       + QByteArray::number(row) + ").appSettings.zoom\n}",
                               &errors);
    QVERIFY2(object, qPrintable(errors));
    QCOMPARE(object->property("x").toInt(), 30);
    QCOMPARE(object->property("zoom").toDouble(), 2.0);
}

// No connection from the stack to the model is made here. The command can only appear if the
// registrations made it, which is what the test is after.
void tst_QmlRegistrations::fixtureSelectionReachesTheModel()
{
    EventSource library;
    Message<Event::Fixture> added;
    added.header.action = Action::Added;
    added.payload.fixtureId = 77;
    library.publish(added);

    CommandRecorder commands;
    ModelStack *stack = m_objects.fixtureStack;
    // The stack may already hold fixtures from another test, so the new one is looked for in the
    // last row; the id checked below confirms that it was the right one.
    const int row = stack->proxyModel()->rowCount() - 1;
    stack->selectionModel()->select(stack->proxyModel()->index(row, 0),
                                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QCOMPARE(commands.fixture.size(), 1);
    QCOMPARE(commands.fixture.first().payload.fixtureId, 77);
    QVERIFY(commands.fixture.first().payload.highlighted);

}

// The report names the own server and one peer, so the model has two rows, with the peer in row 1.
void tst_QmlRegistrations::peerSelectionReachesTheModel()
{
    EventSource library;
    Message<Event::PeerController> report;
    report.payload.stateName = u"Master"_s;
    report.payload.ownId = 3;
    report.payload.masterId = 3;
    report.payload.peers = { { 9, u"10.0.0.9"_s, u"other"_s } };
    report.payload.interfaceAddress = u"10.0.0.3"_s;
    report.payload.hostName = u"own"_s;
    library.publish(report);

    ModelStack *stack = m_objects.peerStack;
    // The stack hands out its source as a general model; the handler looked for below belongs to
    // ServerModel, so the cast has to succeed first.
    auto *servers = qobject_cast<ServerModel *>(stack->sourceModel());
    QVERIFY(servers);
    QCOMPARE(stack->proxyModel()->rowCount(), 2);
    QSignalSpy selected(stack, &ModelStack::selectionChanged);
    // Rows widens the single index to the whole row, and this still has to arrive as one signal.
    stack->selectionModel()->select(stack->proxyModel()->index(1, 0),
                                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QCOMPARE(selected.size(), 1);
    const auto selection = selected.first().first().value<QItemSelection>();
    QVERIFY(!selection.isEmpty());
    QCOMPARE(selection.indexes().first().row(), 1);

    // The stack's selection goes to the peer model's handler (it keeps nothing of it, so the
    // connection itself is what shows): it exists once, made by the registrations.
    QVERIFY(QObject::disconnect(stack, &ModelStack::selectionChanged, servers,
                                &ServerModel::onSelectionChanged));
    QVERIFY(!QObject::disconnect(stack, &ModelStack::selectionChanged, servers,
                                 &ServerModel::onSelectionChanged));
    // Puts back the connection removed above, because the stack is shared with the other tests and
    // they may run after this one.
    QObject::connect(stack, &ModelStack::selectionChanged, servers,
                     &ServerModel::onSelectionChanged);
}

// The macro creates the application object before any test function runs. initTestCase() relies on
// this when it passes qApp to the registrations as the parent.
QTEST_MAIN(tst_QmlRegistrations)
#include "tst_qmlregistrations.moc"
