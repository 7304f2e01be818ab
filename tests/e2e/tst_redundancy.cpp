#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <libtez/messaging/publisher.h>
#include <libtez/messaging/subscriber.h>
#include <libtez/output/windowgeometry.h>

#include "app/backendinterface.h"
#include "app/models/devicemodel.h"
#include "app/models/ethernetinterfacemodel.h"
#include "app/models/layoutstore.h"
#include "app/models/modelstack.h"
#include "app/qmlregistrations.h"
#include "app/settings.h"
#include "applicationrun.h"
#include "e2eprocess.h"
#include "isolatedsettings.h"
#include "peers/peerprocess.h"
#include "poolwatch.h"

using namespace Qt::StringLiterals;
using E2e::JsonProcess;

namespace {

constexpr quint64 kFixtureId = 0x5a530a4d00640001;
constexpr int kStartTimeoutMs = 30000;
const QString kMasterId = u"0x0000020000000001"_s;
const QString kBackupId = u"0x0000020000000002"_s;

struct Placement
{
    int x = 0;
    int y = 0;
    float rotation = 0.0f;
};

// The two layouts differ in everything.
constexpr Placement kMasterPlacement { 300, 200, 15.0f };
constexpr Placement kMasterMoved { 320, 210, 20.0f }; // changed on A while B follows
constexpr Placement kBackupPlacement { 900, 600, -30.0f };
constexpr Placement kPartitionPlacement { 500, 400, 45.0f };
// Upright inside the 640 x 360 frame: the simulator checks the pixels against pattern a.
constexpr Placement kCheckedPlacement { 100, 100, 0.0f };

QString placeOption(const Placement &placement)
{
    return u"0x%1:%2,%3,%4"_s.arg(kFixtureId, 16, 16, QChar(u'0'))
            .arg(placement.x)
            .arg(placement.y)
            .arg(placement.rotation);
}

bool carries(const QJsonObject &record, const Placement &placement)
{
    return record.value(u"x"_s).toInt() == placement.x
            && record.value(u"y"_s).toInt() == placement.y
            && record.value(u"rotation_code"_s).toInt()
            == int(WindowGeometry::rotationCode(placement.rotation));
}

QString dump(const QList<QJsonObject> &records)
{
    QStringList lines;
    for (const QJsonObject &record : records)
        lines.append(QString::fromUtf8(QJsonDocument(record).toJson(QJsonDocument::Compact)));
    return lines.join(u'\n');
}

// The role of the controller in this process, from its peer events; chooses the video source as
// tezhost does.
class RoleWatch : public QObject,
                  public Subscriber<MessageCatalog::Event>,
                  public Publisher<MessageCatalog::Command>
{
public:
    void chooseSource(const QString &name)
    {
        Message<MessageCatalog::Command::VideoInput> sources;
        sources.header.action = MessageCatalog::Action::Apply;
        sources.payload.primarySource = name;
        publish(sources);
    }
    RoleWatch()
    {
        subscribe<MessageCatalog::Event::PeerController>(this, &RoleWatch::onPeers);
    }
    void command(const Message<MessageCatalog::Command::Output> &message) { publish(message); }
    QString state;

private:
    void onPeers(const Message<MessageCatalog::Event::PeerController> &message)
    {
        state = message.payload.stateName;
    }
};

} // namespace

// Two controllers whose layout files place one fixture differently: A (tezhost, the lower id)
// and B (the application's backend and models in this process). The fixture only ever hears
// A's placement, from either of them, through B's takeover after A is killed; B's layout file
// then holds A's placement. After a partition in which both led and B moved the fixture, B
// stands down, follows A again and keeps its own layout beside the file.
class tst_Redundancy : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void backupFollowsAndTakesOverWithTheMastersPlacement();
    void partitionHealKeepsTheReplacedLayout();
    void blackoutStaysThroughTheTakeover();
    void testPatternStaysThroughTheTakeover();

private:
    DeviceModel *devices() const;
    QList<QJsonObject> placements() const;
    // The simulator's seconds wholly after its switch to sender, the first such switch among
    // its sender records from the given number on.
    QList<QJsonObject> secondsFrom(const QString &sender, qsizetype afterSwitches) const;
    // How many of the simulator's last seconds in a row got frames that are not the picture.
    int darkSeconds() const;
    QJsonObject savedEntry() const;
    void startMaster();

    std::unique_ptr<TestSupport::TestNetwork> m_network;
    std::unique_ptr<E2e::SourcesFile> m_sources;
    QTemporaryDir m_settingsFolder;
    QTemporaryDir m_snapshots;
    std::unique_ptr<JsonProcess> m_simulator;
    std::unique_ptr<JsonProcess> m_master;
    ApplicationObjects m_objects;
    // Gone before the application's objects.
    std::unique_ptr<RoleWatch> m_role;
    bool m_backendStarted = false;
};

void tst_Redundancy::initTestCase()
{
    TEZ_REQUIRE_TEST_NETWORK();
    QVERIFY(m_settingsFolder.isValid());
    m_network = std::make_unique<TestSupport::TestNetwork>();
    QVERIFY2(m_network->build({ { u"a"_s, u"eth0"_s, u"198.18.0.1/24"_s, u"02:00:00:00:00:01"_s },
                                { u"b"_s, u"eth0"_s, u"198.18.0.2/24"_s, u"02:00:00:00:00:02"_s },
                                { u"fix"_s, u"eth0"_s, u"198.18.0.3/24"_s, {} } }),
             qPrintable(m_network->errorString()));
    QVERIFY2(m_network->enter(u"b"_s), qPrintable(m_network->errorString()));
    m_sources = std::make_unique<E2e::SourcesFile>();
    QVERIFY(m_sources->isValid());
    QVERIFY(m_sources->write({ E2e::staticA(640, 360) }));
    m_role = std::make_unique<RoleWatch>();

    // B's own layout.
    isolateSettings(m_settingsFolder.path());
    const QString layoutPath = LayoutStore::defaultPath();
    QVERIFY(QDir().mkpath(QFileInfo(layoutPath).absolutePath()));
    QFile layout(layoutPath);
    QVERIFY(layout.open(QIODevice::WriteOnly));
    layout.write(u"{\"version\": 1, \"fixtures\": [{\"id\": \"0x%1\", \"x\": %2, \"y\": %3, "
                 "\"rotation\": %4}]}"_s.arg(kFixtureId, 16, 16, QChar(u'0'))
                         .arg(kBackupPlacement.x)
                         .arg(kBackupPlacement.y)
                         .arg(kBackupPlacement.rotation)
                         .toUtf8());
    layout.close();

    m_simulator = E2e::startSimulator(
            *m_network, u"fix"_s,
            { u"--address"_s, u"198.18.0.100"_s, u"--count"_s, u"1"_s, u"--frame"_s,
              u"640x360"_s, u"--id-base"_s, u"0x%1"_s.arg(kFixtureId, 16, 16, QChar(u'0')),
              u"--use-app-settings"_s, u"--check"_s, u"a"_s, u"--snapshot-dir"_s,
              m_snapshots.path() });
    QVERIFY(m_simulator->isValid());
    QTRY_VERIFY_WITH_TIMEOUT(!m_simulator->records(u"start"_s).isEmpty(), kStartTimeoutMs);
}

void tst_Redundancy::cleanupTestCase()
{
    m_role.reset();
    E2e::stopApplication(m_objects, m_backendStarted);
    if (m_master && m_master->process().state() != QProcess::NotRunning) {
        const QString stopError = E2e::stopHost(*m_master);
        QVERIFY2(stopError.isEmpty(), qPrintable(stopError));
    }
    if (m_simulator && m_simulator->isValid()) {
        const QString stopError = E2e::stopSimulator(*m_simulator);
        QVERIFY2(stopError.isEmpty(), qPrintable(stopError));
    }
}

DeviceModel *tst_Redundancy::devices() const
{
    return qobject_cast<DeviceModel *>(m_objects.fixtureStack->sourceModel());
}

QList<QJsonObject> tst_Redundancy::placements() const
{
    return m_simulator->records(u"placement"_s);
}

// The fixture's entry in B's layout file as it is on disk now.
QJsonObject tst_Redundancy::savedEntry() const
{
    QFile file(LayoutStore::defaultPath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QJsonArray fixtures =
            QJsonDocument::fromJson(file.readAll()).object().value(u"fixtures"_s).toArray();
    return fixtures.isEmpty() ? QJsonObject() : fixtures.first().toObject();
}

void tst_Redundancy::startMaster()
{
    m_master = E2e::startHost(*m_network, u"a"_s,
                              { u"--primary"_s, E2e::staticA().name, u"--place"_s,
                                placeOption(kMasterPlacement) });
    QVERIFY(m_master->isValid());
    QTRY_VERIFY2_WITH_TIMEOUT(!m_master->records(u"peer"_s).isEmpty()
                                      && m_master->records(u"peer"_s).constLast().value(u"state")
                                              == u"Master"_s,
                              m_master->errorTail(), kStartTimeoutMs);
}

void tst_Redundancy::backupFollowsAndTakesOverWithTheMastersPlacement()
{
    startMaster();
    QTRY_VERIFY_WITH_TIMEOUT(!placements().isEmpty(), kStartTimeoutMs);

    registerFixtureSettingsType();
    m_objects = registerApplicationTypes(QCoreApplication::instance());
    Settings *settings = Settings::instance();
    settings->setCheckForUpdates(false);
    settings->setEthernetInterface(u"eth0"_s);
    settings->setPrimarySource(E2e::staticA().name);
    E2e::PoolWatch pool;
    BackendInterface::instance()->startBackend();
    m_backendStarted = true;
    // The interface is chosen as the settings window's list does it, once the library listens.
    QTRY_VERIFY_WITH_TIMEOUT(pool.reports > 0, kStartTimeoutMs);
    m_objects.ethernetModel->scan();
    m_role->chooseSource(E2e::staticA().name);
    QTRY_VERIFY_WITH_TIMEOUT(m_role->state == u"HotBackup"_s, kStartTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(devices()->following(), kStartTimeoutMs);
    QVERIFY2(devices()->followedMaster().endsWith(u"(0x00000001)"_s),
             qPrintable(devices()->followedMaster()));
    // B's status requests reach the fixture now and then: long enough for a wrong one to show.
    QTest::qWait(3000);
    QTRY_VERIFY_WITH_TIMEOUT(savedEntry().value(u"x"_s).toInt() == kMasterPlacement.x, 5000);

    // A change on A reaches B's copy, its window and its file.
    m_master->command("place " + placeOption(kMasterMoved).toUtf8());
    const auto followed = [this] {
        const QVariant settings = devices()->index(0, 0).data(DeviceModel::AppSettingsRole);
        return settings.value<FixtureSettings>().position
                == QPoint(kMasterMoved.x, kMasterMoved.y);
    };
    QTRY_VERIFY_WITH_TIMEOUT(followed(), 5000);
    QTRY_VERIFY_WITH_TIMEOUT(savedEntry().value(u"x"_s).toInt() == kMasterMoved.x, 5000);
    QTest::qWait(1000);

    // Read-only while following: an edit is refused and says where to make it.
    const QModelIndex row = devices()->index(0, 0);
    FixtureSettings moved;
    moved.position = QPoint(kBackupPlacement.x, kBackupPlacement.y);
    QVERIFY(!devices()->setData(row, QVariant::fromValue(moved), DeviceModel::AppSettingsRole));
    QVERIFY(devices()->followNotice().contains(u"master"_s));

    m_master->process().kill();
    QVERIFY(m_master->process().waitForFinished(10000));
    QTRY_VERIFY_WITH_TIMEOUT(m_role->state == u"Master"_s, kStartTimeoutMs);
    QTRY_VERIFY2_WITH_TIMEOUT(!m_simulator->records(u"sender"_s).isEmpty()
                                      && m_simulator->records(u"sender"_s)
                                                      .constLast()
                                                      .value(u"sender"_s)
                                              == kBackupId,
                              qPrintable(dump(m_simulator->records(u"sender"_s)) + u"\n"_s
                                         + dump(m_simulator->records(u"second"_s).mid(
                                                 m_simulator->records(u"second"_s).size() - 2))
                                         + QString::fromUtf8(m_simulator->errorTail())),
                              kStartTimeoutMs);
    QTest::qWait(2000);

    // Every request the fixture got, from either controller, carried A's placement: the first
    // one, then the changed one, and nothing else.
    const QList<QJsonObject> asked = placements();
    QVERIFY2(asked.size() == 2 && carries(asked.at(0), kMasterPlacement)
                     && carries(asked.at(1), kMasterMoved),
             qPrintable(dump(asked)));
    QVERIFY(!devices()->following());
    const QJsonObject saved = savedEntry();
    QCOMPARE(saved.value(u"x"_s).toInt(), kMasterMoved.x);
    QCOMPARE(saved.value(u"y"_s).toInt(), kMasterMoved.y);
    QCOMPARE(saved.value(u"rotation"_s).toDouble(), double(kMasterMoved.rotation));
}

void tst_Redundancy::partitionHealKeepsTheReplacedLayout()
{
    QVERIFY(m_backendStarted);
    // B leads alone; cut off from the peer traffic, A comes back and leads its side too.
    QVERIFY(partitionPeerTraffic(*m_network, u"b"_s));
    startMaster();
    QCOMPARE(m_role->state, u"Master"_s);

    // B's operator moves the fixture meanwhile.
    FixtureSettings moved;
    moved.position = QPoint(kPartitionPlacement.x, kPartitionPlacement.y);
    moved.rotation = kPartitionPlacement.rotation;
    QVERIFY(devices()->setData(devices()->index(0, 0), QVariant::fromValue(moved),
                               DeviceModel::AppSettingsRole));
    QTRY_VERIFY_WITH_TIMEOUT(savedEntry().value(u"x"_s).toInt() == kPartitionPlacement.x, 5000);

    // B kept its first layout when it joined A; the one it stands down with goes beside it.
    const QDir folder = QFileInfo(LayoutStore::defaultPath()).absoluteDir();
    const QStringList before = folder.entryList({ u"layout.json.replaced-*"_s });
    QCOMPARE(before.size(), 1);
    QVERIFY(healPeerTraffic(*m_network, u"b"_s));

    // The higher id stands down and follows; its own layout is kept beside the file.
    QTRY_VERIFY_WITH_TIMEOUT(devices()->following(), kStartTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(savedEntry().value(u"x"_s).toInt() == kMasterPlacement.x, 5000);
    QStringList kept = folder.entryList({ u"layout.json.replaced-*"_s });
    QCOMPARE(kept.size(), 2);
    kept.removeAll(before.first());
    QVERIFY2(devices()->followNotice().contains(kept.first()),
             qPrintable(devices()->followNotice()));
    QFile replaced(folder.filePath(kept.first()));
    QVERIFY(replaced.open(QIODevice::ReadOnly));
    const QJsonObject own = QJsonDocument::fromJson(replaced.readAll())
                                    .object()
                                    .value(u"fixtures"_s)
                                    .toArray()
                                    .first()
                                    .toObject();
    QCOMPARE(own.value(u"x"_s).toInt(), kPartitionPlacement.x);
    QCOMPARE(own.value(u"y"_s).toInt(), kPartitionPlacement.y);
}

int tst_Redundancy::darkSeconds() const
{
    const QList<QJsonObject> seconds = m_simulator->records(u"second"_s);
    int count = 0;
    for (qsizetype i = seconds.size() - 1; i >= 0; --i) {
        const QJsonObject &second = seconds.at(i);
        if (second.value(u"frames"_s).toInt() == 0 || second.value(u"frames_a"_s).toInt() != 0)
            break;
        ++count;
    }
    return count;
}

QList<QJsonObject> tst_Redundancy::secondsFrom(const QString &sender,
                                               qsizetype afterSwitches) const
{
    const QList<QJsonObject> switches = m_simulator->records(u"sender"_s);
    double since = -1.0;
    for (qsizetype i = afterSwitches; i < switches.size() && since < 0.0; ++i) {
        if (switches.at(i).value(u"sender"_s) == sender)
            since = switches.at(i).value(u"t"_s).toDouble();
    }
    QList<QJsonObject> seconds;
    if (since < 0.0)
        return seconds;
    for (const QJsonObject &second : m_simulator->records(u"second"_s)) {
        if (second.value(u"t"_s).toDouble() > since + 1.0)
            seconds.append(second);
    }
    return seconds;
}

// A blacks out while B follows; A is killed, and no datagram from B carries light: no frame the
// fixture gets from then on shows the picture.
void tst_Redundancy::blackoutStaysThroughTheTakeover()
{
    QVERIFY(devices()->following());
    m_master->command("place " + placeOption(kCheckedPlacement).toUtf8());
    QTRY_VERIFY_WITH_TIMEOUT(m_simulator->records(u"second"_s).constLast().value(u"frames_a"_s)
                                     .toInt() > 30,
                             kStartTimeoutMs); // A's picture, checked
    m_master->command("blackout on");
    // A cut: from the next whole second on every frame is dark, A's and then B's.
    QTRY_VERIFY_WITH_TIMEOUT(darkSeconds() >= 2, kStartTimeoutMs);
    const qsizetype dark = m_simulator->records(u"second"_s).size() - 2;

    const qsizetype switches = m_simulator->records(u"sender"_s).size();
    m_master->process().kill();
    QVERIFY(m_master->process().waitForFinished(10000));
    QTRY_VERIFY_WITH_TIMEOUT(secondsFrom(kBackupId, switches).size() >= 2, kStartTimeoutMs);
    const QList<QJsonObject> seconds = m_simulator->records(u"second"_s).mid(dark);
    for (const QJsonObject &second : seconds)
        QVERIFY2(second.value(u"frames_a"_s).toInt() == 0, qPrintable(dump(seconds)));
    for (const QJsonObject &second : secondsFrom(kBackupId, switches))
        QVERIFY2(second.value(u"frames"_s).toInt() > 0, qPrintable(dump(seconds)));
    QCOMPARE(m_role->state, u"Master"_s);
}

// B (leading now) shows a test pattern while A, back, follows it; B falls silent for A (its peer
// traffic cut off), A takes over, and its datagrams carry the pattern from the first on.
void tst_Redundancy::testPatternStaysThroughTheTakeover()
{
    QCOMPARE(m_role->state, u"Master"_s);
    Message<MessageCatalog::Command::Output> command;
    command.payload.setBlackout = true;
    command.payload.blackout = false;
    command.payload.setTest = true;
    command.payload.test = u"red"_s;
    m_role->command(command);
    QTRY_VERIFY_WITH_TIMEOUT(darkSeconds() >= 2 && m_simulator->records(u"second"_s)
                                                                .constLast()
                                                                .value(u"frames"_s)
                                                                .toInt()
                                     > 0,
                             kStartTimeoutMs);
    m_master = E2e::startHost(*m_network, u"a"_s, { u"--primary"_s, E2e::staticA().name });
    QVERIFY(m_master->isValid());
    QTRY_VERIFY_WITH_TIMEOUT(!m_master->records(u"peer"_s).isEmpty()
                                     && m_master->records(u"peer"_s).constLast().value(u"state")
                                             == u"HotBackup"_s,
                             kStartTimeoutMs);
    QTest::qWait(1000); // A has B's state
    const qsizetype red = m_simulator->records(u"second"_s).size() + 1;
    const qsizetype switches = m_simulator->records(u"sender"_s).size();

    // B falls silent for A: A takes over.
    QVERIFY(partitionPeerTraffic(*m_network, u"b"_s));
    QTRY_VERIFY_WITH_TIMEOUT(m_master->records(u"peer"_s).constLast().value(u"state")
                                     == u"Master"_s,
                             kStartTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(secondsFrom(kMasterId, switches).size() >= 2, kStartTimeoutMs);
    const QList<QJsonObject> seconds = m_simulator->records(u"second"_s).mid(red);
    for (const QJsonObject &second : seconds)
        QVERIFY2(second.value(u"frames_a"_s).toInt() == 0, qPrintable(dump(seconds)));
    for (const QJsonObject &second : secondsFrom(kMasterId, switches))
        QVERIFY2(second.value(u"frames"_s).toInt() > 0, qPrintable(dump(seconds)));
    m_simulator->command("snapshot");
    QTRY_VERIFY_WITH_TIMEOUT(!QDir(m_snapshots.path()).entryList({ u"fixture-*.png"_s }).isEmpty(),
                             10000);
    const QString file =
            QDir(m_snapshots.path()).entryList({ u"fixture-*.png"_s }).constFirst();
    const QImage pixels(QDir(m_snapshots.path()).filePath(file));
    QVERIFY(!pixels.isNull());
    for (const QPoint at : { QPoint(0, 0), QPoint(pixels.width() / 2, pixels.height() / 2),
                             QPoint(pixels.width() - 1, pixels.height() - 1) })
        QCOMPARE(pixels.pixelColor(at), QColor(255, 0, 0));
}

QTEST_MAIN(tst_Redundancy)

#include "tst_redundancy.moc"
