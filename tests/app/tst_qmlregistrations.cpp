#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "app/logemitter.h"
#include "app/models/devicemodel.h"
#include "app/models/ethernetinterfacemodel.h"
#include "app/models/modelstack.h"
#include "app/models/streamhandler.h"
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
    void typelessModuleResolves();
    void placementReadsAsValueType();
    void fixtureSelectionReachesTheModel();

private:
    std::unique_ptr<QObject> create(const QByteArray &qml, QString *errors = nullptr);

    QTemporaryDir m_dir;
    ApplicationObjects m_objects;
    // One engine, as in the application: a singleton instance belongs to one engine only.
    std::unique_ptr<QQmlEngine> m_engine;
    int m_documents = 0;
};

void tst_QmlRegistrations::initTestCase()
{
    QVERIFY(m_dir.isValid());
    isolateSettings(m_dir.path());
    registerFixtureSettingsType();
    m_objects = registerApplicationTypes(qApp);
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
}

void tst_QmlRegistrations::singletonsResolve()
{
    QFETCH(QByteArray, uri);
    QFETCH(QByteArray, element);
    QFETCH(QObject *, instance);
    QString errors;
    const auto object = create("import QtQml\nimport " + uri + " 1.0\nQtObject { property QtObject probe: "
                                       + element + " }",
                               &errors);
    QVERIFY2(object, qPrintable(errors));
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
}

void tst_QmlRegistrations::creatableTypesResolve()
{
    QFETCH(QByteArray, uri);
    QFETCH(QByteArray, element);
    QFETCH(QByteArray, className);
    QString errors;
    const auto object = create("import " + uri + " 1.0\n" + element + " {}", &errors);
    QVERIFY2(object, qPrintable(errors));
    QCOMPARE(QByteArray(object->metaObject()->className()), className);
}

void tst_QmlRegistrations::otherVersionFails_data()
{
    QTest::addColumn<QByteArray>("uri");
    for (const char *uri :
         { "tezmodules.LogEmitter", "tezmodels.ServerModel", "tezmodels.PeerModel",
           "tezmodels.DeviceModel", "tezmodels.FixtureModel", "tezmodels.FilterProxyModel",
           "tezmodels.EthernetModel", "tezmodules.StreamHandler", "tezmodules.Settings",
           "tezmodules.UpdateManager", "tezmodels.AvailableSourceModel" })
        QTest::newRow(uri) << QByteArray(uri);
}

void tst_QmlRegistrations::otherVersionFails()
{
    QFETCH(QByteArray, uri);
    QString errors;
    QVERIFY(!create("import QtQml\nimport " + uri + " 2.0\nQtObject {}", &errors));
    QVERIFY2(errors.contains(u"not installed"_s), qPrintable(errors));
}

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
    const int row = devices->rowCount() - 1;
    const FixtureSettings placement { QPoint(30, 40), 15.0f, 2.0f };
    QVERIFY(devices->setData(devices->index(row, 0), QVariant::fromValue(placement),
                             DeviceModel::AppSettingsRole));

    QString errors;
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

void tst_QmlRegistrations::fixtureSelectionReachesTheModel()
{
    EventSource library;
    Message<Event::Fixture> added;
    added.header.action = Action::Added;
    added.payload.fixtureId = 77;
    library.publish(added);

    CommandRecorder commands;
    ModelStack *stack = m_objects.fixtureStack;
    const int row = stack->proxyModel()->rowCount() - 1;
    stack->selectionModel()->select(stack->proxyModel()->index(row, 0),
                                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QCOMPARE(commands.fixture.size(), 1);
    QCOMPARE(commands.fixture.first().payload.fixtureId, 77);
    QVERIFY(commands.fixture.first().payload.highlighted);

    // Selecting a peer reaches the peer model, which does nothing with it.
    stack = m_objects.peerStack;
    QCOMPARE(stack->proxyModel()->rowCount(), 0);
}

QTEST_MAIN(tst_QmlRegistrations)
#include "tst_qmlregistrations.moc"
