/*
 * Drives the application's main QML window through clicks, invoked methods and bus messages, and
 * checks the window, the settings and the layout store afterwards. One harness, one engine and one
 * window are made in initTestCase and shared by the tests, so whatever a test leaves behind is met
 * by the next one. For that reason many tests end by closing, hiding or removing what they made,
 * some of them through scope guards that also run when a check fails. The slots run in the order
 * of their declaration, and some depend on it. Pictures taken on the way go to the screenshot
 * folder through save().
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSettings>
#include <QSignalSpy>
#include <QStyleHints>
#include <QTest>

#include <memory>

#include <libtez/messaging/publisher.h>

#include "app/models/devicemodel.h"
#include "app/models/layoutfile.h"
#include "app/models/layoutstore.h"
#include "app/models/modelstack.h"
#include "app/models/streamhandler.h"
#include "app/settings.h"
#include "uitestharness.h"

using namespace Qt::StringLiterals;

namespace {

// Stands for the library: publishes what a backup's show state sync publishes.
class ShowStateFeed : public Publisher<MessageCatalog::Event>
{
public:
    // Sends the same single placement, fixture 0x52 at (300, 200), whether following is true or
    // false, so the flag alone tells the two messages apart. The banner test looks this fixture up
    // by its id afterwards.
    void follow(bool following)
    {
        Message<MessageCatalog::Event::ShowState> message;
        message.payload.following = following;
        // The banner test expects this id as 0x000000a1, which is its low 32 bits in eight hex
        // digits; the leading 0200 does not appear there.
        message.payload.masterId = 0x0200000000a1;
        message.payload.masterName = u"stage-left"_s;
        message.payload.whole = true;
        ShowPlacement placement;
        placement.fixtureId = 0x52;
        placement.name = u"Truss"_s;
        placement.useAppSettings = true;
        placement.placement.position = QPoint(300, 200);
        message.payload.placements = { placement };
        publish(message);
    }
};

} // namespace

// The application's main window as the program loads it, with the real registrations and the
// notifier double; any QML warning fails the test.
class tst_MainWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    // Has to run before screenshots(), which overwrites the theme's dark property and so hides
    // what the window chose at its start.
    void followsTheSystemPalette();
    void screenshots_data();
    void screenshots();
    void closeAsksFirst();
    void preferencesOpensOneWindow();
    void preferencesAreKeptAcrossRestarts();
    void sourceBoxBorderFollowsTheSwitch();
    void viewMenuShowsTheLog();
    void unwritableSettingsAreShownOnce();
    void unsavedLayoutIsShownUntilSaved();
    void backupBannerSaysWhereToChangeTheLayout();
    void panesKeepApart_data();
    void panesKeepApart();
    void dividerDragIsKept();
    // Stays last: it accepts the quit dialog and lets the backend stop, after which
    // closeAsksFirst() could no longer find the backend running and the close unconfirmed.
    void okEndsOnlyAfterTheBackendStopped();

private:
    QObject *find(const char *name) const;
    QObject *theme() const;
    QList<QWindow *> visibleSettingsWindows() const;
    void save(QQuickWindow *window, const QString &name) const;
    void clickItem(QObject *item);
    void openDialog(QObject *dialog);

    std::unique_ptr<UiTestHarness> m_harness;
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    // Owned by the engine as its root object, so the pointer is dead once m_engine is reset.
    QQuickWindow *m_window = nullptr;
    // Counts the engine's quit signal over the whole run; tests compare it with 0 to show that the
    // QML did not ask the application to end.
    std::unique_ptr<QSignalSpy> m_quitSpy;
};

void tst_MainWindow::initTestCase()
{
    QTest::failOnWarning();
    m_harness = std::make_unique<UiTestHarness>();
    // No update check against the real service, and no start-up question in the way.
    Settings::instance()->setCheckForUpdates(false);
    // Asked for before the QML loads, so the palette the window starts with can be checked. A
    // platform may ignore the request, and followsTheSystemPalette() then skips.
    QGuiApplication::styleHints()->setColorScheme(Qt::ColorScheme::Dark);

    m_engine = std::make_unique<QQmlApplicationEngine>();
    m_engine->rootContext()->setContextProperty(u"QT_VERSION"_s, QString::fromLatin1(qVersion()));
    // Connected before load(), so a quit raised while the QML loads is counted too.
    m_quitSpy = std::make_unique<QSignalSpy>(m_engine.get(), &QQmlEngine::quit);
    m_engine->load(QUrl(u"qrc:/qt/qml/tezwidgets/main.qml"_s));
    // A QML file that fails to load leaves this list empty, and the check returns before
    // constFirst() would read from it.
    QCOMPARE(m_engine->rootObjects().size(), 1);
    m_window = qobject_cast<QQuickWindow *>(m_engine->rootObjects().constFirst());
    QVERIFY(m_window);
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
    QCOMPARE(m_window->title(), u"Vendrel"_s);
    QCOMPARE(m_window->minimumSize(), QSize(1280, 720));
    QCOMPARE(m_window->visibility(), QWindow::Maximized);
    // QImage::save() does not create folders, so the target has to exist before the first picture.
    QDir().mkpath(QStringLiteral(SCREENSHOT_DIRECTORY));
}

// Releases in the reverse order of use: the spy watches the engine, the engine holds the window,
// and the harness whose objects the tests share with the window goes last. The null check covers a
// set-up that ended before the harness was made.
void tst_MainWindow::cleanupTestCase()
{
    m_quitSpy.reset();
    m_engine.reset();
    if (m_harness)
        m_harness->tearDown();
}

void tst_MainWindow::init()
{
    // The filter holds for one test function or data row, so the call in initTestCase() does not
    // reach the tests.
    QTest::failOnWarning();
}

// Gives null when neither tree has the name. The QObject tree comes first because actions, dialogs
// and loaders are not visual items; the result therefore need not be a QQuickItem, and callers
// that need one cast it.
QObject *tst_MainWindow::find(const char *name) const
{
    const QString wanted = QString::fromLatin1(name);
    if (QObject *found = m_window->findChild<QObject *>(wanted))
        return found;
    // Repeater rows are found through the item tree only.
    return UiTestHarness::findItem(m_window->contentItem(), wanted);
}

QObject *tst_MainWindow::theme() const
{
    return m_engine->singletonInstance<QObject *>("Brelo.Themes", "Theme");
}

// Recognises the window by its title, so a changed title would make every count 0. A closed window
// leaves the list as soon as it is hidden, which can be before it is destroyed; tests that need it
// gone also wait for settingsLoader to become inactive.
QList<QWindow *> tst_MainWindow::visibleSettingsWindows() const
{
    QList<QWindow *> found;
    for (QWindow *window : QGuiApplication::topLevelWindows()) {
        if (window->isVisible() && window->title() == u"Vendrel Settings"_s)
            found.append(window);
    }
    return found;
}

// Writes name plus .png into the screenshot folder, for example mainwindow-dark.png. A failed
// check in here marks the test as failed but returns from this helper alone, so the caller's next
// lines still run.
void tst_MainWindow::save(QQuickWindow *window, const QString &name) const
{
    // Let animations and deferred focus changes settle before the picture.
    QTest::qWait(400);
    const QImage image = window->grabWindow();
    QVERIFY(!image.isNull());
    QVERIFY(image.save(QStringLiteral(SCREENSHOT_DIRECTORY) + u'/' + name + u".png"_s));
}

// Clicks the middle of the item, mapped to scene coordinates because its own coordinates start at
// its parent's position. The event goes to the window the item is in, so the same helper serves
// the main window and the preferences.
void tst_MainWindow::clickItem(QObject *object)
{
    auto *item = qobject_cast<QQuickItem *>(object);
    QVERIFY(item);
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(item->window(), Qt::LeftButton, {}, centre.toPoint());
}

// Waits for a dialog that the caller has already caused to open; it opens nothing itself. A popup
// is visible from the start of its enter transition but opened only at the end of it, so a picture
// or a reject after this call meets the finished dialog.
void tst_MainWindow::openDialog(QObject *dialog)
{
    QVERIFY(dialog);
    QTRY_VERIFY(dialog->property("visible").toBool());
    QTRY_VERIFY(dialog->property("opened").toBool());
}

void tst_MainWindow::followsTheSystemPalette()
{
    if (QGuiApplication::styleHints()->colorScheme() != Qt::ColorScheme::Dark)
        QSKIP("this platform does not take a requested colour scheme");
    QCOMPARE(theme()->property("dark").toBool(), true);
    QObject *brand = m_engine->singletonInstance<QObject *>("Brelo.Brand", "BrandAssets");
    QVERIFY(brand);
    QVERIFY(brand->property("icon").toUrl().path().endsWith(u"BRELO-logo-white.png"_s));
}

// The light row runs last and leaves the theme light. preferencesAreKeptAcrossRestarts() does not
// build on that and sets the palette itself.
void tst_MainWindow::screenshots_data()
{
    QTest::addColumn<bool>("dark");
    QTest::newRow("dark") << true;
    QTest::newRow("light") << false;
}

// Opens, pictures and closes one dialog or window after the other, waiting for each dialog and the
// settings window to be gone before the next step, so that none lies over a later picture.
void tst_MainWindow::screenshots()
{
    QFETCH(bool, dark);
    const QString palette = dark ? u"dark"_s : u"light"_s;
    theme()->setProperty("dark", dark);
    save(m_window, u"mainwindow-"_s + palette);

    QObject *quitDialog = find("quitDialog");
    QMetaObject::invokeMethod(quitDialog, "open");
    openDialog(quitDialog);
    save(m_window, u"quitdialog-"_s + palette);
    QMetaObject::invokeMethod(quitDialog, "reject");
    QTRY_VERIFY(!quitDialog->property("visible").toBool());

    QObject *updatesDialog = find("checkUpdatesDialog");
    // Signals are public functions, so the question can be raised directly, without undoing the
    // answer that initTestCase() stored.
    Q_EMIT Settings::instance()->checkForUpdatesUndefined();
    openDialog(updatesDialog);
    save(m_window, u"checkupdatesdialog-"_s + palette);
    QMetaObject::invokeMethod(updatesDialog, "close");
    QTRY_VERIFY(!updatesDialog->property("visible").toBool());

    QMetaObject::invokeMethod(find("preferencesAction"), "trigger");
    QTRY_COMPARE(visibleSettingsWindows().size(), 1);
    auto *settings = qobject_cast<QQuickWindow *>(visibleSettingsWindows().constFirst());
    QVERIFY(settings);
    QVERIFY(QTest::qWaitForWindowExposed(settings));
    save(settings, u"settings-"_s + palette);
    settings->close();
    QTRY_COMPARE(visibleSettingsWindows().size(), 0);

    // The About window's Close button at its own full height, its text inside it.
    auto *about = m_window->findChild<QQuickWindow *>(u"aboutWindow"_s);
    QVERIFY(about);
    about->show();
    QVERIFY(QTest::qWaitForWindowExposed(about));
    // Walks the item tree from the window's content with a list used as a stack, and stops at the
    // first item named closeButton. If there is none the list runs empty and the check after the
    // loop fails.
    QQuickItem *close = nullptr;
    QList<QQuickItem *> pending{ about->contentItem() };
    while (!pending.isEmpty() && !close) {
        QQuickItem *item = pending.takeLast();
        if (item->objectName() == u"closeButton"_s)
            close = item;
        pending.append(item->childItems());
    }
    QVERIFY(close);
    // An item has no height until its layout has run, so the comparison with implicitHeight waits
    // for that; equal heights mean the layout neither squeezed nor stretched the button.
    QTRY_VERIFY(close->height() > 0);
    QCOMPARE(close->height(), close->implicitHeight());
    QVERIFY(close->height() >= 36);
    save(about, u"about-"_s + palette);
    about->close();
}

// Runs two rounds because a rejected dialog must leave the window ready to ask again, not let the
// second close through.
void tst_MainWindow::closeAsksFirst()
{
    QObject *quitDialog = find("quitDialog");
    QVERIFY(quitDialog);
    for (int round = 0; round < 2; ++round) {
        // close() returns false when the window turns the close event down, which is what opens
        // the dialog here.
        QVERIFY(!m_window->close());
        openDialog(quitDialog);
        QMetaObject::invokeMethod(quitDialog, "reject");
        QTRY_VERIFY(!quitDialog->property("visible").toBool());
        QVERIFY(m_window->isVisible());
        QCOMPARE(m_window->property("closingConfirmed").toBool(), false);
    }
    QCOMPARE(m_quitSpy->size(), 0);
    QVERIFY(m_harness->backend->running());
}

void tst_MainWindow::preferencesOpensOneWindow()
{
    QObject *action = find("preferencesAction");
    QVERIFY(action);
    QMetaObject::invokeMethod(action, "trigger");
    QTRY_COMPARE(visibleSettingsWindows().size(), 1);
    QWindow *first = visibleSettingsWindows().constFirst();
    QMetaObject::invokeMethod(action, "trigger");
    // That no second window appears cannot be waited for as a condition, so one is given 50 ms to
    // show up before the count is checked.
    QTest::qWait(50);
    QCOMPARE(visibleSettingsWindows().size(), 1);
    QCOMPARE(visibleSettingsWindows().constFirst(), first);

    // Closing destroys it; the next request builds a fresh one.
    first->close();
    QTRY_COMPARE(visibleSettingsWindows().size(), 0);
    QTRY_VERIFY(!find("settingsLoader")->property("active").toBool());
    QMetaObject::invokeMethod(action, "trigger");
    QTRY_COMPARE(visibleSettingsWindows().size(), 1);
    visibleSettingsWindows().constFirst()->close();
    QTRY_COMPARE(visibleSettingsWindows().size(), 0);
}

void tst_MainWindow::preferencesAreKeptAcrossRestarts()
{
    // The technician picks the palette the system does not ask for, and the test pattern for
    // the fixtures while no source delivers.
    const bool systemDark = QGuiApplication::styleHints()->colorScheme() == Qt::ColorScheme::Dark;
    // Starts from the system's palette, so the click on darkSwitch has to turn it into the
    // opposite one: with a dark system the theme ends light and "light" is stored.
    theme()->setProperty("dark", systemDark);
    // Runs on an early return from a failed check as well, so later tests do not inherit the
    // changed palette or loss output.
    const auto restore = qScopeGuard([this, systemDark] {
        Settings::instance()->setPalette(u"system"_s);
        Settings::instance()->setVideoLossOutput(u"hold"_s);
        theme()->setProperty("dark", systemDark);
    });
    // An earlier test's window may still be going.
    QTRY_VERIFY(!find("settingsLoader")->property("active").toBool());
    QMetaObject::invokeMethod(find("preferencesAction"), "trigger");
    QTRY_COMPARE(visibleSettingsWindows().size(), 1);
    auto *preferences = qobject_cast<QQuickWindow *>(visibleSettingsWindows().constFirst());
    QVERIFY(preferences && QTest::qWaitForWindowExposed(preferences));
    clickItem(preferences->findChild<QObject *>(u"darkSwitch"_s));
    QTRY_COMPARE(theme()->property("dark").toBool(), !systemDark);
    QObject *lossOutput = preferences->findChild<QObject *>(u"lossOutputBox"_s);
    QVERIFY(lossOutput);
    // Raises the signal a user's choice of the third entry would raise. It does not move the box's
    // own index, so the result is read from the settings, where index 2 must arrive as "test".
    QMetaObject::invokeMethod(lossOutput, "activated", Q_ARG(int, 2));
    preferences->close();
    QTRY_VERIFY(!find("settingsLoader")->property("active").toBool());
    QCOMPARE(Settings::instance()->getPalette(), systemDark ? u"light"_s : u"dark"_s);
    QCOMPARE(Settings::instance()->getVideoLossOutput(), u"test"_s);

    // Started again: the window's start takes the palette from the settings (the singletons
    // serve one engine per process, so the start is run again in this one), and the preferences
    // are built afresh from them.
    theme()->setProperty("dark", systemDark);
    QMetaObject::invokeMethod(m_window, "applyKeptPalette");
    QCOMPARE(theme()->property("dark").toBool(), !systemDark);
    QMetaObject::invokeMethod(find("preferencesAction"), "trigger");
    QTRY_COMPARE(visibleSettingsWindows().size(), 1);
    preferences = qobject_cast<QQuickWindow *>(visibleSettingsWindows().constFirst());
    QVERIFY(preferences);
    QCOMPARE(preferences->findChild<QObject *>(u"darkSwitch"_s)->property("checked"),
             QVariant(!systemDark));
    QCOMPARE(preferences->findChild<QObject *>(u"lossOutputBox"_s)->property("currentIndex"),
             QVariant(2));
    preferences->close();
    QTRY_VERIFY(!find("settingsLoader")->property("active").toBool());
}

void tst_MainWindow::sourceBoxBorderFollowsTheSwitch()
{
    QObject *primary = find("sourceBox0");
    QObject *secondary = find("sourceBox1");
    QVERIFY(primary && secondary);
    QObject *streamTheme = m_engine->singletonInstance<QObject *>("tezwidgets", "StreamTheme");
    QVERIFY(streamTheme);
    // border.width is a property inside a grouped one; QQmlProperty resolves the dotted name,
    // which QObject::property() does not.
    const auto borderWidth = [](QObject *box) {
        return QQmlProperty::read(box, u"border.width"_s).toInt();
    };
    // Reads the colour through two steps, the role's object and its "basic" property, so the
    // expected colour follows the theme and is not written down here. The role has to exist, as
    // the object is used without a check.
    const auto roleColour = [streamTheme](const char *role) {
        return streamTheme->property(role).value<QObject *>()->property("basic").value<QColor>();
    };

    QCOMPARE(StreamHandler::instance()->isSecondary(), false);
    QCOMPARE(borderWidth(primary), 3);
    QCOMPARE(borderWidth(secondary), 0);
    QCOMPARE(QQmlProperty::read(primary, u"border.color"_s).value<QColor>(), roleColour("primary"));

    clickItem(find("switchButton"));
    QTRY_COMPARE(StreamHandler::instance()->isSecondary(), true);
    QCOMPARE(borderWidth(primary), 0);
    QCOMPARE(borderWidth(secondary), 3);
    QCOMPARE(QQmlProperty::read(secondary, u"border.color"_s).value<QColor>(),
             roleColour("secondary"));
    QCOMPARE(streamTheme->property("isSecondary").toBool(), true);

    // Goes back to the primary source, both to test the way back and because the stream handler is
    // a singleton that later tests share.
    clickItem(find("switchButton"));
    QTRY_COMPARE(StreamHandler::instance()->isSecondary(), false);
    QCOMPARE(borderWidth(primary), 3);
}

// Triggers the same action twice, so the log is hidden again at the end; the action's checked
// state has to follow the pane both times.
void tst_MainWindow::viewMenuShowsTheLog()
{
    QObject *action = find("showLogAction");
    QObject *logView = find("logView");
    QVERIFY(action && logView);
    QCOMPARE(logView->property("visible").toBool(), false);
    QMetaObject::invokeMethod(action, "trigger");
    QTRY_COMPARE(logView->property("visible").toBool(), true);
    QCOMPARE(action->property("checked").toBool(), true);
    QMetaObject::invokeMethod(action, "trigger");
    QTRY_COMPARE(logView->property("visible").toBool(), false);
    QCOMPARE(action->property("checked").toBool(), false);
}

void tst_MainWindow::unwritableSettingsAreShownOnce()
{
    QObject *notice = find("settingsWriteNotice");
    QVERIFY(notice);
    QVERIFY(!notice->property("visible").toBool());

    // A folder where the store's file belongs: the next write cannot reach the disk.
    const QString fileName = QSettings(QSettings::UserScope).fileName();
    // The file has to go first, because mkpath() cannot make a folder where a file of that name
    // exists.
    QFile::remove(fileName);
    QVERIFY(QDir().mkpath(fileName));
    const auto restore = qScopeGuard([fileName] { QDir(fileName).removeRecursively(); });
    // Lets one expected warning past the failOnWarning() filter, and fails the test if the warning
    // never comes.
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(u"^cannot write the settings store"_s));
    Settings::instance()->setPrimarySource(u"PC.local (A)"_s);
    openDialog(notice);
    save(m_window, u"settingswritenotice"_s);
    QMetaObject::invokeMethod(notice, "close");
    QTRY_VERIFY(!notice->property("visible").toBool());

    // Shown once: later failing writes leave the window alone.
    Settings::instance()->setSecondarySource(u"PC.local (B)"_s);
    QVERIFY(!notice->property("visible").toBool());
}

// The window says why the layout cannot be saved, and the notice goes once a retry works.
void tst_MainWindow::unsavedLayoutIsShownUntilSaved()
{
    QObject *notice = find("layoutWriteNotice");
    QVERIFY(notice);
    QVERIFY(!notice->property("visible").toBool());
    auto *devices = qobject_cast<DeviceModel *>(m_harness->objects.fixtureStack->sourceModel());
    QVERIFY(devices && devices->layoutStore());

    // A file where the layout's folder belongs.
    const QString folder = QFileInfo(devices->layoutStore()->path()).absolutePath();
    // Removing the folder and then creating an empty file of the same name means that the folder
    // can neither be used nor made again until the file is gone.
    QDir(folder).removeRecursively();
    QFile blocker(folder);
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // Clears the blocking file if a check fails early. After a full run the path is a folder
    // again, which QFile::remove() leaves alone.
    const auto restore = qScopeGuard([folder] { QFile::remove(folder); });
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"^Layout not saved to"_s));
    LayoutEntry entry { 0x51, u"Bar"_s, QSize(8, 4), {}, 0, {} };
    devices->layoutStore()->setEntry(entry);
    openDialog(notice);
    QVERIFY(notice->property("failure").toString().contains(folder));
    save(m_window, u"layoutwritenotice"_s);

    QVERIFY(QFile::remove(folder));
    // Differs from the entry handed over before, so the store receives a real change to save and
    // not the same entry twice.
    entry.placement.position = QPoint(5, 5);
    devices->layoutStore()->setEntry(entry);
    QTRY_VERIFY(!notice->property("visible").toBool());
    QCOMPARE(devices->layoutSaveFailure(), QString());
    // Takes the test's fixture out of the layout again, so the store does not carry it into later
    // tests.
    devices->layoutStore()->remove(entry.id);
}

// While following a master the window says so across its top, keeps the layout as the master
// has it, and says where to make a change that it refuses.
void tst_MainWindow::backupBannerSaysWhereToChangeTheLayout()
{
    QObject *banner = find("backupBanner");
    QVERIFY(banner);
    QVERIFY(!banner->property("visible").toBool());
    auto *devices = qobject_cast<DeviceModel *>(m_harness->objects.fixtureStack->sourceModel());
    QVERIFY(devices);
    ShowStateFeed feed;
    feed.follow(true);
    QTRY_VERIFY(banner->property("visible").toBool());
    QVERIFY(find("backupBannerText")->property("text").toString().contains(
            u"stage-left (0x000000a1)"_s));
    // Rows are found by id text, not by position, as the model may hold other fixtures. The value
    // -1 means that the followed show state did not bring fixture 0x52 into the model.
    int row = -1;
    for (int i = 0; i < devices->rowCount(); ++i) {
        if (devices->index(i, 0).data(DeviceModel::IdRole).toString() == LayoutFile::idText(0x52))
            row = i;
    }
    QVERIFY(row >= 0);
    FixtureSettings moved;
    moved.position = QPoint(10, 10);
    // setData() has to return false while following, and the refusal itself is what brings up the
    // notice checked next.
    QVERIFY(!devices->setData(devices->index(row, 0), QVariant::fromValue(moved),
                              DeviceModel::AppSettingsRole));
    QTRY_VERIFY(find("backupBannerNotice")->property("visible").toBool());
    QVERIFY(find("backupBannerNotice")->property("text").toString().contains(u"stage-left"_s));
    save(m_window, u"backupbanner"_s);

    feed.follow(false);
    QTRY_VERIFY(!banner->property("visible").toBool());
    // Following has ended, but the notice and the fixture it brought are removed explicitly, so
    // the shared model and window go on without them.
    devices->dismissFollowNotice();
    devices->forgetFixtures({ devices->index(row, 0) });
}

void tst_MainWindow::panesKeepApart_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("log");
    QTest::newRow("1280x720") << QSize(1280, 720) << false;
    QTest::newRow("1280x720 with the log") << QSize(1280, 720) << true;
    QTest::newRow("1920x1080 with the log") << QSize(1920, 1080) << true;
}

// The preview is the largest pane, at least half the width; with the log shown no pane covers
// another and the peer list keeps its header and two rows.
void tst_MainWindow::panesKeepApart()
{
    QFETCH(QSize, size);
    QFETCH(bool, log);
    // A maximised window does not keep a size given by resize(), so it leaves that state first.
    m_window->setVisibility(QWindow::Windowed);
    m_window->resize(size);
    QTRY_COMPARE(m_window->size(), size);
    QObject *logView = find("logView");
    QVERIFY(logView);
    logView->setProperty("visible", log);

    // Empty when the layout holds, else what is wrong; the split views lay out on the next
    // polish, so it is asked until it holds.
    const auto fault = [&]() -> QString {
        // The order matters below: panes[0] is taken as the preview and panes[2] as the peer list.
        // The log comes last because, when hidden, it is left out of panes, and the other indexes
        // must still match names.
        const QStringList names{ u"streamView"_s, u"fixtureView"_s, u"peerView"_s,
                                 u"sourceBar"_s, u"logView"_s };
        QList<QRectF> panes;
        for (const QString &name : names) {
            auto *item = qobject_cast<QQuickItem *>(find(name.toLatin1().constData()));
            if (!item)
                return name + u" missing"_s;
            if (item->isVisible())
                panes.append(item->mapRectToScene(QRectF(0, 0, item->width(), item->height())));
        }
        if (panes.size() != (log ? 5 : 4))
            return u"%1 panes shown"_s.arg(panes.size());
        const QRectF content(QPointF(0, 0), m_window->contentItem()->size());
        for (qsizetype i = 0; i < panes.size(); ++i) {
            // Half a pixel of tolerance on each side absorbs fractional positions; a pane that
            // reaches a whole pixel outside still fails.
            if (panes[i].height() < 1 || !content.adjusted(-0.5, -0.5, 0.5, 0.5).contains(panes[i]))
                return names[i] + u" is not inside the window"_s;
            for (qsizetype j = i + 1; j < panes.size(); ++j) {
                const QRectF overlap = panes[i].intersected(panes[j]);
                // Panes that share an edge, or overlap by less than a pixel in one direction, are
                // accepted.
                if (overlap.width() >= 1 && overlap.height() >= 1)
                    return names[i] + u" overlaps "_s + names[j];
            }
        }
        const QRectF stream = panes[0];
        // For the 1280 wide window the preview needs at least 640, for the 1920 wide one 960.
        if (stream.width() < size.width() / 2.0)
            return u"the preview is %1 wide"_s.arg(stream.width());
        for (qsizetype i = 1; i < panes.size(); ++i) {
            if (stream.width() * stream.height() <= panes[i].width() * panes[i].height())
                return names[i] + u" is larger than the preview"_s;
        }
        // Counts 40 for the header and 40 for each of two rows, so less than 120 is too low.
        if (panes[2].height() < 40 + 2 * 40)
            return u"the peer list is %1 high"_s.arg(panes[2].height());
        return {};
    };
    QTRY_COMPARE(fault(), QString());
    // The size and the log flag go into the name, for example layout-1280x720-log.png, so the rows
    // do not overwrite each other's picture.
    save(m_window, u"layout-%1x%2%3"_s.arg(size.width()).arg(size.height())
                           .arg(log ? u"-log" : u""));

    logView->setProperty("visible", false);
}

// A divider moved by the user is stored, and restored from the store.
void tst_MainWindow::dividerDragIsKept()
{
    m_window->setVisibility(QWindow::Windowed);
    m_window->resize(1280, 720);
    QTRY_COMPARE(m_window->size(), QSize(1280, 720));
    auto *stream = qobject_cast<QQuickItem *>(find("streamView"));
    QObject *split = find("workSplit");
    QVERIFY(stream && split);
    // Laid out for this size: the side column (at least 360 wide) right of the preview.
    QTRY_VERIFY(stream->width() > 0 && stream->width() <= 1280 - 360);
    QVariant before;
    QVERIFY(QMetaObject::invokeMethod(split, "saveState", qReturnArg(before)));
    const qreal width = stream->width();

    // The handle lies just right of the preview.
    const QPointF handle = stream->mapToScene(QPointF(stream->width() + 2, stream->height() / 2));
    QTest::mousePress(m_window, Qt::LeftButton, {}, handle.toPoint());
    // Ten moves of 8 pixels take the handle 80 to the right; the check after the release asks for
    // more than 40, so pixels lost before the drag is recognised do not matter.
    for (int step = 1; step <= 10; ++step)
        QTest::mouseMove(m_window, (handle + QPointF(8 * step, 0)).toPoint());
    QTest::mouseRelease(m_window, Qt::LeftButton, {}, (handle + QPointF(80, 0)).toPoint());
    QTRY_VERIFY(stream->width() > width + 40);
    const qreal dragged = stream->width();
    QTRY_VERIFY(!Settings::instance()->getValue(u"layout/workSplit"_s).toByteArray().isEmpty());

    bool restored = false;
    // Going back to the old width first makes the last step meaningful: the dragged width can then
    // return only through the value read from the settings.
    QVERIFY(QMetaObject::invokeMethod(split, "restoreState", qReturnArg(restored), before));
    QVERIFY(restored);
    QTRY_COMPARE(stream->width(), width);
    QVERIFY(QMetaObject::invokeMethod(split, "restoreState", qReturnArg(restored),
                                      Settings::instance()->getValue(u"layout/workSplit"_s)));
    QVERIFY(restored);
    QTRY_COMPARE(stream->width(), dragged);
}

void tst_MainWindow::okEndsOnlyAfterTheBackendStopped()
{
    // Both spies exist before the dialog is accepted, so a request or a stop that comes at once is
    // not missed.
    QSignalSpy shutdownRequests(m_harness->notifier, &TestNotifier::requestShutdown);
    QSignalSpy backendStopped(m_harness->backend, &FakeBackend::stopped);
    QObject *quitDialog = find("quitDialog");

    QVERIFY(!m_window->close());
    openDialog(quitDialog);
    QMetaObject::invokeMethod(quitDialog, "accept");
    // Compared without waiting: the request must have gone out by the time accept returns, while
    // the stop of the backend may come later and is waited for below.
    QCOMPARE(shutdownRequests.size(), 1);
    QCOMPARE(m_window->property("closingConfirmed").toBool(), true);

    // The window stays and nothing in the interface ends the application by itself: that is
    // left to the end of the backend.
    QVERIFY(m_harness->backend->running());
    QVERIFY(m_window->isVisible());
    QCOMPARE(m_quitSpy->size(), 0);
    QTRY_COMPARE(backendStopped.size(), 1);
    QCOMPARE(m_quitSpy->size(), 0);

    // Once confirmed, a close request goes through.
    QVERIFY(m_window->close());
}

QTEST_MAIN(tst_MainWindow)

#include "tst_mainwindow.moc"
