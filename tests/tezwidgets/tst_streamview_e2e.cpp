#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QItemSelectionModel>
#include <QJsonArray>
#include <QJsonObject>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "app/backendinterface.h"
#include "app/models/device.h"
#include "app/models/ethernetinterfacemodel.h"
#include "app/models/devicemodel.h"
#include "app/models/modelstack.h"
#include "app/qmlregistrations.h"
#include "app/settings.h"
#include "e2e/applicationrun.h"
#include "e2e/e2eprocess.h"
#include "isolatedsettings.h"
#include "uitestharness.h"

using namespace Qt::StringLiterals;
using E2e::JsonProcess;
using E2e::perFixture;

namespace {

constexpr QSize kWindow(150, 100); // the simulated fixture's pixels
constexpr QSize kFrame(1920, 1080); // the stand-in's source
constexpr int kStartTimeoutMs = 30000;
constexpr int kTimeoutMs = 15000;

// The stand-in's pattern a at frame pixel (x, y).
QRgb patternA(int x, int y)
{
    return qRgb(16 * ((x / 256) % 16) + (y / 256) % 16, y % 256, x % 256);
}

// The highlight as the fixture shows it: a 2-pixel frame round the window and a 6 x 6 square in
// its top-left corner.
bool inHighlight(int column, int row)
{
    return column < 2 || row < 2 || column >= kWindow.width() - 2 || row >= kWindow.height() - 2
            || (column < 6 && row < 6);
}

// Pixels of a fixture's picture that differ from the pattern a window at position (the outline's
// top-left corner; the pixels start 4 further in), with or without the highlight over it.
int wrongPixels(const QImage &picture, QPoint position, bool highlighted)
{
    if (picture.size() != kWindow)
        return kWindow.width() * kWindow.height();
    int wrong = 0;
    for (int row = 0; row < kWindow.height(); ++row) {
        for (int column = 0; column < kWindow.width(); ++column) {
            const QRgb expected = highlighted && inHighlight(column, row)
                    ? qRgb(255, 255, 255)
                    : patternA(position.x() + 4 + column, position.y() + 4 + row);
            if ((picture.pixel(column, row) & 0xFFFFFF) != (expected & 0xFFFFFF))
                ++wrong;
        }
    }
    return wrong;
}

} // namespace

// The application as it starts (its registrations, the real backend, main.qml) on a test
// network with one simulated fixture that takes its placement from the application. A fixture
// is selected and dragged in the stream view with the mouse; the placement reaches the fixture,
// comes back in its status, and the pixels it receives follow, highlighted while it is selected.
class tst_StreamViewE2e : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void dragMovesTheFixturesWindow();

private:
    QQuickItem *find(const QString &name) const;
    QQuickItem *fixtureItem() const;
    Device *device() const;
    // The first simulator second after the given number of them; empty on time-out.
    QJsonObject secondAfter(qsizetype count);
    // The fixture's last pixels as the simulator writes them on request.
    QImage snapshot();

    std::unique_ptr<TestSupport::TestNetwork> m_network;
    std::unique_ptr<E2e::SourcesFile> m_sources;
    QTemporaryDir m_settingsFolder;
    QTemporaryDir m_snapshotFolder;
    std::unique_ptr<JsonProcess> m_simulator;
    ApplicationObjects m_objects;
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    QQuickWindow *m_window = nullptr;
    QQuickItem *m_streamView = nullptr;
    bool m_backendStarted = false;
};

void tst_StreamViewE2e::initTestCase()
{
    TEZ_REQUIRE_TEST_NETWORK();
    QVERIFY(m_settingsFolder.isValid());
    QVERIFY(m_snapshotFolder.isValid());
    m_network = std::make_unique<TestSupport::TestNetwork>();
    QVERIFY2(m_network->build({ { u"ctl"_s, u"eth0"_s, u"198.18.0.1/24"_s, u"02:00:00:00:00:10"_s },
                                { u"fix"_s, u"eth0"_s, u"198.18.0.2/24"_s, {} } }),
             qPrintable(m_network->errorString()));
    // This thread lists the interfaces; the backend, network and capture threads it starts
    // below are born here too. The display connection was made before, outside.
    QVERIFY2(m_network->enter(u"ctl"_s), qPrintable(m_network->errorString()));

    m_sources = std::make_unique<E2e::SourcesFile>();
    QVERIFY(m_sources->isValid());
    QVERIFY(m_sources->write({ E2e::staticA(), E2e::staticB() }));

    m_simulator = E2e::startSimulator(
            *m_network, u"fix"_s,
            { u"--address"_s, u"198.18.0.100"_s, u"--count"_s, u"1"_s, u"--size"_s,
              u"%1x%2"_s.arg(kWindow.width()).arg(kWindow.height()), u"--use-app-settings"_s,
              u"--check"_s, u"a"_s, u"--snapshot-dir"_s, m_snapshotFolder.path() });
    QVERIFY(m_simulator->isValid());

    // The start sequence of the application, with its settings in a folder of the test's own.
    isolateSettings(m_settingsFolder.path());
    QGuiApplication::setApplicationDisplayName(u"Vendrel"_s);
    QQuickStyle::setStyle(u"Material"_s);
    registerFixtureSettingsType();
    m_objects = registerApplicationTypes(QCoreApplication::instance());
    registerShutdownNotifier(QCoreApplication::instance());
    Settings *settings = Settings::instance();
    settings->setCheckForUpdates(false);
    settings->setEthernetInterface(u"eth0"_s);
    settings->setPrimarySource(E2e::staticA().name);
    settings->setSecondarySource(E2e::staticB().name);
    BackendInterface::instance()->startBackend();
    m_backendStarted = true;

    m_engine = std::make_unique<QQmlApplicationEngine>();
    m_engine->rootContext()->setContextProperty(u"QT_VERSION"_s, QString::fromLatin1(qVersion()));
    m_engine->load(QUrl(u"qrc:/qt/qml/tezwidgets/main.qml"_s));
    QCOMPARE(m_engine->rootObjects().size(), 1);
    m_window = qobject_cast<QQuickWindow *>(m_engine->rootObjects().constFirst());
    QVERIFY(m_window);
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
    m_streamView = find(u"streamView"_s);
    QVERIFY(m_streamView);
}

void tst_StreamViewE2e::cleanupTestCase()
{
    // The application's own shutdown: the backend stops, then the window goes.
    E2e::stopBackend(m_backendStarted);
    m_engine.reset();
    E2e::deleteApplicationObjects(m_objects);
    if (m_simulator && m_simulator->isValid()) {
        const QString stopError = E2e::stopSimulator(*m_simulator);
        QVERIFY2(stopError.isEmpty(), qPrintable(stopError));
    }
}

// Through the item tree: split views and repeaters do not parent their items as objects.
QQuickItem *tst_StreamViewE2e::find(const QString &name) const
{
    return UiTestHarness::findItem(m_window->contentItem(), name);
}

QQuickItem *tst_StreamViewE2e::fixtureItem() const
{
    QList<QQuickItem *> pending{ m_streamView };
    while (!pending.isEmpty()) {
        QQuickItem *item = pending.takeLast();
        if (item->objectName().startsWith(u"fixture_"))
            return item;
        pending.append(item->childItems());
    }
    return nullptr;
}

Device *tst_StreamViewE2e::device() const
{
    auto *model = qobject_cast<DeviceModel *>(m_objects.fixtureStack->sourceModel());
    return model && model->rowCount() > 0 ? qobject_cast<Device *>(model->get(0)) : nullptr;
}

QJsonObject tst_StreamViewE2e::secondAfter(qsizetype count)
{
    QElapsedTimer timer;
    timer.start();
    while (m_simulator->records(u"second"_s).size() <= count && timer.elapsed() < 5000)
        QTest::qWait(20);
    const QList<QJsonObject> seconds = m_simulator->records(u"second"_s);
    return seconds.size() > count ? seconds.at(count) : QJsonObject();
}

QImage tst_StreamViewE2e::snapshot()
{
    const qsizetype before = m_simulator->records(u"command"_s).size();
    m_simulator->command("snapshot");
    QElapsedTimer timer;
    timer.start();
    while (m_simulator->records(u"command"_s).size() == before && timer.elapsed() < 5000)
        QTest::qWait(20);
    const QList<QJsonObject> answers = m_simulator->records(u"command"_s);
    if (answers.size() == before || !answers.constLast().value(u"ok").toBool())
        return {};
    const QStringList files = QDir(m_snapshotFolder.path()).entryList({ u"fixture-000-*.png"_s });
    if (files.size() != 1)
        return {};
    return QImage(m_snapshotFolder.filePath(files.constFirst()))
            .convertToFormat(QImage::Format_RGB32);
}

void tst_StreamViewE2e::dragMovesTheFixturesWindow()
{
    // The preview runs and the fixture is drawn over it.
    QTRY_COMPARE_WITH_TIMEOUT(find(u"frameSizeLabel"_s)->property("text").toString(),
                              u"%1x%2"_s.arg(kFrame.width()).arg(kFrame.height()),
                              kStartTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(fixtureItem() && device() && device()->resolution() == kWindow,
                             kStartTimeoutMs);
    QQuickItem *fixture = fixtureItem();
    QVERIFY(device()->useAppSettings());

    // Pixels arrive and are pattern a at the placement the fixture reports.
    const auto cleanSecond = [](const QJsonObject &second) {
        return perFixture(second, 0, u"frames"_s) > 0
                && perFixture(second, 0, u"mismatches"_s) == 0;
    };
    QTRY_VERIFY2_WITH_TIMEOUT(!m_simulator->records(u"second"_s).isEmpty()
                                      && cleanSecond(m_simulator->records(u"second"_s).constLast()),
                              m_simulator->errorTail(), kStartTimeoutMs);
    const QPoint start = device()->coordinates();
    QVERIFY(!device()->highlighted());

    // The fixture's outline in the view follows the frame's scale; the drag goes to about
    // (700, 500) in the frame, in steps, as a hand moves.
    const qreal ratioX = m_streamView->property("ratioX").toReal();
    const qreal ratioY = m_streamView->property("ratioY").toReal();
    QVERIFY(ratioX > 0 && ratioY > 0);
    // The model passes changes on to the view a few times a second: the outline is where and as
    // large as the fixture reports before the press aims at it.
    QTRY_COMPARE_WITH_TIMEOUT(QQmlProperty::read(fixture, u"coordinates"_s).toPoint(), start,
                              kTimeoutMs);
    QTRY_COMPARE_WITH_TIMEOUT(QQmlProperty::read(fixture, u"outerproportions"_s).toSize(),
                              device()->outerProportions(), kTimeoutMs);
    const QPoint target(700, 500);
    const QPointF press = fixture->mapToScene(QPointF(fixture->width() / 2, fixture->height() / 2));
    const QPointF move((target.x() - start.x()) * ratioX, (target.y() - start.y()) * ratioY);
    QTest::mouseMove(m_window, press.toPoint());
    QTest::mousePress(m_window, Qt::LeftButton, {}, press.toPoint());
    constexpr int kSteps = 20;
    for (int step = 1; step <= kSteps; ++step)
        QTest::mouseMove(m_window, (press + move * step / kSteps).toPoint(), 10);
    QTest::mouseRelease(m_window, Qt::LeftButton, {}, (press + move).toPoint(), 10);

    // The drag selected the fixture, and its placement was written near the target.
    QItemSelectionModel *selection = m_objects.fixtureStack->selectionModel();
    QCOMPARE(selection->selectedIndexes().size(), 1);
    QVERIFY(device()->highlighted());
    const QPoint written = device()->appSettings().position;
    QVERIFY2((written - target).manhattanLength() <= 20,
             qPrintable(u"written %1,%2"_s.arg(written.x()).arg(written.y())));

    // The fixture took the position from a status request and reports it back.
    QTRY_COMPARE_WITH_TIMEOUT(device()->coordinates(), written, kTimeoutMs);
    QTRY_COMPARE_WITH_TIMEOUT(QQmlProperty::read(fixture, u"coordinates"_s).toPoint(), written,
                              kTimeoutMs);

    // Its pixels are the new window, highlighted: the frame and the corner square white, the
    // rest pattern a. Every highlighted frame is one the pattern check rejects.
    QImage picture;
    int wrong = -1;
    QTRY_VERIFY2_WITH_TIMEOUT((picture = snapshot(),
                               wrong = wrongPixels(picture, written, true)) == 0,
                              qPrintable(u"%1 wrong pixels"_s.arg(wrong)), kTimeoutMs);
    QVERIFY(wrongPixels(picture, written, false) > 0);
    // A whole second that began after the picture.
    const QJsonObject highlighted = secondAfter(m_simulator->records(u"second"_s).size() + 1);
    QVERIFY(!highlighted.isEmpty());
    QVERIFY(perFixture(highlighted, 0, u"frames"_s) > 0);
    QCOMPARE(perFixture(highlighted, 0, u"mismatches"_s), perFixture(highlighted, 0, u"frames"_s));

    // A tap on the empty preview clears the selection; the highlight goes, and whole seconds of
    // plain pattern a at the new window follow.
    const QRectF content = m_streamView->property("contentRect").toRectF();
    const QPointF empty = m_streamView->mapToScene(
            QPointF(content.x() + content.width() * 0.1, content.y() + content.height() * 0.9));
    QTest::mouseClick(m_window, Qt::LeftButton, {}, empty.toPoint());
    QTRY_VERIFY(!selection->hasSelection());
    QVERIFY(!device()->highlighted());
    QTRY_VERIFY2_WITH_TIMEOUT((picture = snapshot(),
                               wrong = wrongPixels(picture, written, false)) == 0,
                              qPrintable(u"%1 wrong pixels"_s.arg(wrong)), kTimeoutMs);
    const qsizetype after = m_simulator->records(u"second"_s).size() + 1;
    for (qsizetype s = after; s < after + 2; ++s) {
        const QJsonObject second = secondAfter(s);
        QVERIFY2(!second.isEmpty(), "the simulator stopped reporting");
        QVERIFY2(cleanSecond(second),
                 qPrintable(QJsonDocument(second).toJson(QJsonDocument::Compact)));
        QCOMPARE(perFixture(second, 0, u"frames_b"_s), 0);
    }
    QCOMPARE(device()->coordinates(), written);
}

QTEST_MAIN(tst_StreamViewE2e)

#include "tst_streamview_e2e.moc"
