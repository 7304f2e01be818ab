#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <libtez/output/windowgeometry.h>

#include "app/backendinterface.h"
#include "app/models/device.h"
#include "app/models/devicemodel.h"
#include "app/models/ethernetinterfacemodel.h"
#include "app/models/layoutstore.h"
#include "app/models/modelstack.h"
#include "app/qmlregistrations.h"
#include "app/settings.h"
#include "applicationrun.h"
#include "e2eprocess.h"
#include "poolwatch.h"
#include "isolatedsettings.h"
#include "poolwatch.h"

using namespace Qt::StringLiterals;
using E2e::JsonProcess;

namespace {

constexpr quint64 kFirstId = 0x5a530a4d00640001;
constexpr int kStartTimeoutMs = 30000;

struct Placement
{
    QPoint position;
    float rotation = 0.0f;
};

// Fixture 0 is on the segment when the application starts; fixture 1 only later.
const Placement kPlacements[] = { { QPoint(845, 452), 30.0f }, { QPoint(120, 640), -45.0f } };

} // namespace

// The application's backend and models start over a layout file that holds two simulated
// fixtures which take their placement from the application: one already on the segment, one
// that appears later. The first status request each receives carries its saved placement, and
// the fixtures report it back.
class tst_SavedPlacement : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void firstStatusRequestCarriesTheSavedPlacement();

private:
    DeviceModel *devices() const;
    const Device *device(quint64 id) const;
    QList<QJsonObject> placementsOf(int index) const;

    std::unique_ptr<TestSupport::TestNetwork> m_network;
    std::unique_ptr<E2e::SourcesFile> m_sources;
    QTemporaryDir m_settingsFolder;
    std::unique_ptr<JsonProcess> m_simulator;
    ApplicationObjects m_objects;
    bool m_backendStarted = false;
};

void tst_SavedPlacement::initTestCase()
{
    TEZ_REQUIRE_TEST_NETWORK();
    QVERIFY(m_settingsFolder.isValid());
    m_network = std::make_unique<TestSupport::TestNetwork>();
    QVERIFY2(m_network->build({ { u"ctl"_s, u"eth0"_s, u"198.18.0.1/24"_s, u"02:00:00:00:00:10"_s },
                                { u"fix"_s, u"eth0"_s, u"198.18.0.2/24"_s, {} } }),
             qPrintable(m_network->errorString()));
    QVERIFY2(m_network->enter(u"ctl"_s), qPrintable(m_network->errorString()));
    m_sources = std::make_unique<E2e::SourcesFile>();
    QVERIFY(m_sources->isValid());
    QVERIFY(m_sources->write({ E2e::staticA(), E2e::staticB() }));

    isolateSettings(m_settingsFolder.path());
    const QString layoutPath = LayoutStore::defaultPath();
    QVERIFY(layoutPath.startsWith(m_settingsFolder.path()));
    QVERIFY(QDir().mkpath(QFileInfo(layoutPath).absolutePath()));
    QFile layout(layoutPath);
    QVERIFY(layout.open(QIODevice::WriteOnly));
    QByteArray fixtures;
    for (int i = 0; i < 2; ++i) {
        fixtures += u"%1{\"id\": \"0x%2\", \"x\": %3, \"y\": %4, \"rotation\": %5}"_s
                            .arg(i == 0 ? u""_s : u", "_s)
                            .arg(kFirstId + i, 16, 16, QChar(u'0'))
                            .arg(kPlacements[i].position.x())
                            .arg(kPlacements[i].position.y())
                            .arg(kPlacements[i].rotation)
                            .toUtf8();
    }
    layout.write("{\"version\": 1, \"fixtures\": [" + fixtures + "]}");
    layout.close();

    // The fixtures are already announcing themselves when the application starts.
    m_simulator = E2e::startSimulator(
            *m_network, u"fix"_s,
            { u"--address"_s, u"198.18.0.100"_s, u"--count"_s, u"2"_s, u"--id-base"_s,
              u"0x%1"_s.arg(kFirstId, 16, 16, QChar(u'0')), u"--use-app-settings"_s,
              u"--mute-presence"_s, u"1"_s });
    QVERIFY(m_simulator->isValid());
    QTRY_VERIFY_WITH_TIMEOUT(!m_simulator->records(u"start"_s).isEmpty(), kStartTimeoutMs);

    registerFixtureSettingsType();
    m_objects = registerApplicationTypes(QCoreApplication::instance());
    Settings *settings = Settings::instance();
    settings->setCheckForUpdates(false);
    settings->setEthernetInterface(u"eth0"_s);
    settings->setPrimarySource(E2e::staticA().name);
    settings->setSecondarySource(E2e::staticB().name);
    E2e::PoolWatch pool;
    BackendInterface::instance()->startBackend();
    m_backendStarted = true;
    // The interface is chosen as the settings window's list does it, once the library listens.
    QTRY_VERIFY_WITH_TIMEOUT(pool.reports > 0, kStartTimeoutMs);
    m_objects.ethernetModel->scan();
}

void tst_SavedPlacement::cleanupTestCase()
{
    E2e::stopApplication(m_objects, m_backendStarted);
    if (m_simulator && m_simulator->isValid()) {
        const QString stopError = E2e::stopSimulator(*m_simulator);
        QVERIFY2(stopError.isEmpty(), qPrintable(stopError));
    }
}

DeviceModel *tst_SavedPlacement::devices() const
{
    return qobject_cast<DeviceModel *>(m_objects.fixtureStack->sourceModel());
}

const Device *tst_SavedPlacement::device(quint64 id) const
{
    for (int row = 0; row < devices()->rowCount(); ++row) {
        const auto *device = qobject_cast<const Device *>(devices()->get(row));
        if (device && device->deviceId() == id)
            return device;
    }
    return nullptr;
}

QList<QJsonObject> tst_SavedPlacement::placementsOf(int index) const
{
    QList<QJsonObject> placements;
    for (const QJsonObject &record : m_simulator->records(u"placement"_s)) {
        if (record.value(u"index"_s).toInt() == index)
            placements.append(record);
    }
    return placements;
}

void tst_SavedPlacement::firstStatusRequestCarriesTheSavedPlacement()
{
    // Both fixtures are rows from the start, offline and at their saved places.
    QCOMPARE(devices()->rowCount(), 2);
    QVERIFY(!device(kFirstId)->isOnline());
    QCOMPARE(device(kFirstId + 1)->coordinates(), kPlacements[1].position);

    for (int index = 0; index < 2; ++index) {
        if (index == 1) {
            // The library is up and has placed fixture 0; now fixture 1 appears.
            QVERIFY(placementsOf(1).isEmpty());
            m_simulator->command("unmute-presence 1");
        }
        const Placement &saved = kPlacements[index];
        QTRY_VERIFY2_WITH_TIMEOUT(!placementsOf(index).isEmpty(), m_simulator->errorTail(),
                                  kStartTimeoutMs);
        const QJsonObject first = placementsOf(index).first();
        QCOMPARE(first.value(u"x"_s).toInt(), saved.position.x());
        QCOMPARE(first.value(u"y"_s).toInt(), saved.position.y());
        QCOMPARE(first.value(u"rotation_code"_s).toInt(),
                 int(WindowGeometry::rotationCode(saved.rotation)));

        // The fixture took it and reports it back, and is online in the model.
        const quint64 id = kFirstId + quint64(index);
        QTRY_VERIFY_WITH_TIMEOUT(device(id)->isOnline()
                                         && device(id)->coordinates() == saved.position,
                                 kStartTimeoutMs);
        // The rotation code is a step of 1/91 degree.
        QVERIFY2(qAbs(device(id)->rotation() - saved.rotation) < 0.02f,
                 qPrintable(QString::number(device(id)->rotation())));
        QCOMPARE(placementsOf(index).size(), 1);
    }
}

QTEST_MAIN(tst_SavedPlacement)

#include "tst_savedplacement.moc"
