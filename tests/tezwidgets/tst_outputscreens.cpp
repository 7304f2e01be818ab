/*
 * Tests the main window's output controls from both ends of the message bus. Clicks, shortcuts and
 * menu actions have to publish commands, which m_commands records in order of arrival, and states
 * published through m_library have to appear as badges and fixture outlines. The window and its
 * eight fixtures are set up once in initTestCase and shared, with fixture 2 as the current one.
 * Before each test and data row, init() reports an empty state and clears the recorder, so counts
 * start at 0. Tests call report() for the state the controls should work from.
 */
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QItemSelectionModel>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QVideoFrame>

#include <memory>

#include "app/models/devicemodel.h"
#include "app/models/layoutfile.h"
#include "app/models/modelstack.h"
#include "app/models/streamhandler.h"
#include "app/settings.h"
#include "busprobe.h"
#include "uitestharness.h"

using namespace Qt::StringLiterals;
using namespace MessageCatalog;

namespace {

// Fills the two rows of four that feedFixtures() lays out. A ninth would start a third row at y =
// 1050, and with its height of 120 reach past the 1080 lines of the frame.
constexpr int kFixtures = 8;
constexpr QSize kWindowSize(1280, 720);
// overridesShow() collects the visible badges in this order, so a data row has to list its badges
// in the same order; the text it gives belongs to the first of them.
const QStringList kBadges { u"blackoutBadge"_s,    u"intensityBadge"_s, u"frozenBadge"_s,
                            u"testBadge"_s,        u"fixtureTestBadge"_s, u"mutedBadge"_s,
                            u"identifiedBadge"_s,  u"ownClockBadge"_s };

// The output commands the window sends, in order.
class OutputCommands : public QObject, public Subscriber<Command>
{
public:
    OutputCommands()
    {
        subscribe<Command::Output>(this, &OutputCommands::onOutput);
        subscribe<Command::FixtureOutput>(this, &OutputCommands::onFixture);
    }
    // Called by init(), which lets tests compare absolute counts such as 1, 2 and 3 and not
    // differences.
    void clear()
    {
        output.clear();
        fixture.clear();
    }

    QList<MessagePayload<Command::Output>> output;
    QList<MessagePayload<Command::FixtureOutput>> fixture;

private:
    void onOutput(const Message<Command::Output> &message) { output.append(message.payload); }
    void onFixture(const Message<Command::FixtureOutput> &message)
    {
        fixture.append(message.payload);
    }
};

using OutputState = MessagePayload<Event::Output>;

// Leaves the fields that concern the whole output at their defaults, so the state holds overrides
// of single fixtures alone.
OutputState withFixtures(const QList<FixtureOverride> &fixtures)
{
    OutputState state;
    state.fixtures = fixtures;
    return state;
}

} // namespace

// Lets QTest carry the type in a data column. The macro specialises a Qt template and so has to
// stand outside the unnamed namespace.
Q_DECLARE_METATYPE(OutputState)

// The output controls of the main window against the bus: the toolbar, the Output menu's
// shortcuts and a fixture's own controls send the commands, and the strip over the preview
// and the fixture outlines show what the library reports. Screenshots of each override at
// 1280 x 720 in both palettes, for the eye.
class tst_OutputScreens : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void toolbarSendsCommandsWithoutTakingFocus();
    void shortcutsNeedTwoModifiers();
    void fixtureControlsSendForTheirFixture();
    void clearAllEndsEveryOverride();
    void overridesShow_data();
    void overridesShow();

private:
    void feedFixtures();
    void report(const OutputState &state);
    void click(QQuickItem *item);
    QQuickItem *find(const QString &name) const;
    QQuickItem *find(QQuickItem *from, const QString &name) const;

    std::unique_ptr<UiTestHarness> m_harness;
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    QQuickWindow *m_window = nullptr;
    EventSource m_library;
    // Subscribes when the test object is built, which is before the window is loaded.
    OutputCommands m_commands;
};

void tst_OutputScreens::initTestCase()
{
    QTest::failOnWarning();
    m_harness = std::make_unique<UiTestHarness>();
    Settings::instance()->setCheckForUpdates(false);
    m_engine = std::make_unique<QQmlApplicationEngine>();
    m_window = UiTestHarness::loadMainWindow(*m_engine);
    QVERIFY(m_window);
    // Leaves a maximised state first, since the window would otherwise not keep the size given
    // next, and the pictures are meant to have one fixed size.
    m_window->setVisibility(QWindow::Windowed);
    m_window->resize(kWindowSize);
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
    QTRY_COMPARE(m_window->size(), kWindowSize);
    // The shortcuts go to the active window.
    m_window->requestActivate();
    QVERIFY(QTest::qWaitForWindowActive(m_window));
    QDir().mkpath(QStringLiteral(SCREENSHOT_DIRECTORY));
    feedFixtures();
    // Every pixel carries its own position: blue is x modulo 256, green is y modulo 256, and red
    // holds x / 256 in its upper four bits and y / 256 in its lower four. Pixel (300, 520) gets
    // red 16 * 1 + 2 = 18, green 8 and blue 44. ARGB32 stores a pixel as one QRgb, which is what
    // allows the cast of the scan line.
    QImage frame(1920, 1080, QImage::Format_ARGB32);
    for (int y = 0; y < frame.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(frame.scanLine(y));
        for (int x = 0; x < frame.width(); ++x)
            line[x] = qRgb(16 * ((x / 256) % 16) + (y / 256) % 16, y % 256, x % 256);
    }
    StreamHandler::instance()->processVideoFrame(0, true, QVideoFrame(frame));
    QTRY_COMPARE(find(u"streamView"_s)->property("fixtureCount").toInt(), kFixtures);
}

void tst_OutputScreens::cleanupTestCase()
{
    // The QML goes before the harness whose objects it was shown with. The check covers a set-up
    // that stopped before the harness was made.
    m_engine.reset();
    if (m_harness)
        m_harness->tearDown();
}

// Runs before every data row as well as every test. The list is cleared after the report, so
// commands recorded up to then are not counted for the test.
void tst_OutputScreens::init()
{
    report(OutputState());
    m_commands.clear();
}

// Two rows of four bars over the frame, fixture 2 the current one.
void tst_OutputScreens::feedFixtures()
{
    // Each fixture takes two messages, the first with nothing but its id, the second with name,
    // size and settings. Ids start at 1 while columns and rows count from 0: fixture 6 has column
    // 5 % 4 = 1 and row 5 / 4 = 1, which puts it at (120 + 450, 250 + 400) = (570, 650).
    for (int i = 1; i <= kFixtures; ++i) {
        Message<Event::Fixture> added;
        added.header.action = 1;
        added.payload.fixtureId = i;
        m_library.publish(added);

        Message<Event::Fixture> fixture;
        fixture.header.action = 0;
        auto &payload = fixture.payload;
        payload.fixtureId = i;
        payload.name = u"Bar %1"_s.arg(i);
        payload.ipAddress = u"10.0.0.%1"_s.arg(10 + i);
        payload.resolution = QSize(300, 120);
        payload.useAppSettings = true;
        const int column = (i - 1) % 4;
        const int row = (i - 1) / 4;
        payload.reportedSettings =
                FixtureSettings { QPoint(120 + column * 450, 250 + row * 400), 0.0f, 1.0f };
        m_library.publish(fixture);
    }
    ModelStack *stack = m_harness->objects.fixtureStack;
    // The rows have to be there as soon as the messages are published; the names in the view come
    // later and are waited for below.
    QCOMPARE(stack->sourceModel()->rowCount(), kFixtures);
    // The model passes changes on a few times a second: until then the outlines have no names.
    for (int i = 1; i <= kFixtures; ++i)
        QTRY_VERIFY(find(u"fixture_Bar %1"_s.arg(i)));
    // Proxy row 1 is the second one, fixture 2. The shortcut test and the details test both expect
    // their commands to carry this id.
    stack->selectionModel()->setCurrentIndex(stack->proxyModel()->index(1, 0),
                                             QItemSelectionModel::ClearAndSelect);
}

// Sends a complete state, not a change: init() relies on this to end the previous test's overrides
// by reporting a default one.
void tst_OutputScreens::report(const OutputState &state)
{
    Message<Event::Output> message;
    message.header.action = Action::Apply;
    message.payload = state;
    m_library.publish(message);
}

// The starting item matters where a name occurs more than once, as with outputOutline, which is
// looked up inside one fixture's item at a time.
QQuickItem *tst_OutputScreens::find(QQuickItem *from, const QString &name) const
{
    return UiTestHarness::findItem(from, name);
}

QQuickItem *tst_OutputScreens::find(const QString &name) const
{
    return find(m_window->contentItem(), name);
}

// Waits until the item is visible and has a width, because a bar that was just shown is not laid
// out yet and its middle would be wrong. The click goes to the main window, so items of other
// windows cannot be clicked with it.
void tst_OutputScreens::click(QQuickItem *item)
{
    QVERIFY(item);
    QTRY_VERIFY(item->isVisible() && item->width() > 0);
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(m_window, Qt::LeftButton, {}, centre.toPoint());
}

void tst_OutputScreens::toolbarSendsCommandsWithoutTakingFocus()
{
    QQuickItem *bar = find(u"outputBar"_s);
    QVERIFY(bar);
    bar->setProperty("visible", true);
    QObject *controls = m_engine->singletonInstance<QObject *>("tezmodules.OutputControls",
                                                               "OutputControls");
    QVERIFY(controls);
    // A value other than 0 shows that the fade travels with the blackout command. It is put back
    // at the end, since the singleton outlives this test.
    controls->setProperty("fadeSeconds", 2.0);
    QQuickItem *focusBefore = m_window->activeFocusItem();

    click(find(bar, u"blackoutButton"_s));
    QTRY_COMPARE(m_commands.output.size(), 1);
    QVERIFY(m_commands.output.last().setBlackout);
    QVERIFY(m_commands.output.last().blackout);
    QCOMPARE(m_commands.output.last().blackoutFadeSeconds, 2.0);
    // A command names the parts it changes through its set flags; a blackout must not touch the
    // freeze, and the freeze further down must not touch the blackout.
    QVERIFY(!m_commands.output.last().setFreeze);

    // Reported back, the button lifts the blackout.
    OutputState dark;
    dark.blackout = true;
    dark.blackoutLevel = 1.0;
    report(dark);
    click(find(bar, u"blackoutButton"_s));
    QTRY_COMPARE(m_commands.output.size(), 2);
    QVERIFY(!m_commands.output.last().blackout);

    click(find(bar, u"freezeButton"_s));
    QTRY_COMPARE(m_commands.output.size(), 3);
    QVERIFY(m_commands.output.last().setFreeze && m_commands.output.last().freeze);
    QVERIFY(!m_commands.output.last().setBlackout);
    // Three clicks later the focus is where it was, so keys still go to the item that had them
    // before.
    QCOMPARE(m_window->activeFocusItem(), focusBefore);
    controls->setProperty("fadeSeconds", 0.0);
}

// The Output menu's shortcuts all take Control and Shift: the plain letters, which the preview
// and the lists use, send nothing.
void tst_OutputScreens::shortcutsNeedTwoModifiers()
{
    QTest::keyClick(m_window, Qt::Key_B, Qt::ControlModifier);
    QTest::keyClick(m_window, Qt::Key_F);
    QTest::keyClick(m_window, Qt::Key_B);
    // Nothing is expected to arrive, and that cannot be waited for, so a wrong command gets 50 ms
    // to show up.
    QTest::qWait(50);
    QCOMPARE(m_commands.output.size(), 0);

    QTest::keyClick(m_window, Qt::Key_B, Qt::ControlModifier | Qt::ShiftModifier);
    QTRY_COMPARE(m_commands.output.size(), 1);
    QVERIFY(m_commands.output.last().setBlackout && m_commands.output.last().blackout);
    QTest::keyClick(m_window, Qt::Key_F, Qt::ControlModifier | Qt::ShiftModifier);
    QTRY_COMPARE(m_commands.output.size(), 2);
    QVERIFY(m_commands.output.last().setFreeze && m_commands.output.last().freeze);
    // Identify goes to the selected fixture, fixture 2.
    QTest::keyClick(m_window, Qt::Key_I, Qt::ControlModifier | Qt::ShiftModifier);
    QTRY_COMPARE(m_commands.fixture.size(), 1);
    QCOMPARE(m_commands.fixture.last().fixtureId, 2);
    // Above 0 starts identifying; clearing all overrides sends a value below 0 to end it.
    QVERIFY(m_commands.fixture.last().identifySeconds > 0);
}

// The details pane's controls act on the current fixture; the list's context menu on its row.
void tst_OutputScreens::fixtureControlsSendForTheirFixture()
{
    QQuickItem *details = find(u"fixtureOutputControls"_s);
    QVERIFY(details);
    // The property holds the id as text, so the expected number goes through the same idText()
    // conversion.
    QTRY_COMPARE(details->property("fixtureId").toString(), LayoutFile::idText(2));
    // Pressed in code: at this size the pane has them below its scrolled part.
    QMetaObject::invokeMethod(find(details, u"muteButton"_s), "clicked");
    QTRY_COMPARE(m_commands.fixture.size(), 1);
    QCOMPARE(m_commands.fixture.last().fixtureId, 2);
    QVERIFY(m_commands.fixture.last().setMuted && m_commands.fixture.last().muted);

    // The fields are the fixture id, the test pattern, muted, and the identify time left in
    // milliseconds: fixture 2 is muted, with no pattern and no identifying. The button has to
    // offer Unmute from this report, not from the press above.
    report(withFixtures({ FixtureOverride { 2, u"off"_s, true, 0 } }));
    QTRY_COMPARE(find(details, u"muteButton"_s)->property("text").toString(), u"Unmute"_s);
    QMetaObject::invokeMethod(find(details, u"identifyButton"_s), "clicked");
    QTRY_COMPARE(m_commands.fixture.size(), 2);
    QCOMPARE(m_commands.fixture.last().identifySeconds, 5.0);
    QVERIFY(!m_commands.fixture.last().setMuted);

    // Row 4 of the list, right-clicked: its menu names fixture 4.
    QQuickItem *row = find(u"fixtureRow_Bar 4"_s);
    QVERIFY(row);
    const QPointF centre = row->mapToScene(QPointF(row->width() / 2, row->height() / 2));
    QTest::mouseClick(m_window, Qt::RightButton, {}, centre.toPoint());
    // Looked up through the row's QObject children, because a menu is not a visual child item that
    // find() would meet.
    QObject *menu = row->findChild<QObject *>(u"fixtureOutputMenu"_s);
    QVERIFY(menu);
    QTRY_VERIFY(menu->property("opened").toBool());
    QCOMPARE(menu->property("fixtureId").toString(), LayoutFile::idText(4));
    // An open menu would take the clicks of the next test.
    QMetaObject::invokeMethod(menu, "close");
}

// Two fixtures have overrides, so two fixture commands are expected and none for the other six.
// The output command carries all four parts even though the freeze alone was reported, so the
// result does not depend on the reported state being complete.
void tst_OutputScreens::clearAllEndsEveryOverride()
{
    OutputState state = withFixtures({ FixtureOverride { 3, u"red"_s, false, 0 },
                                       FixtureOverride { 5, u"off"_s, true, 2000 } });
    state.freeze = true;
    report(state);
    click(find(u"clearOutputButton"_s));
    QTRY_COMPARE(m_commands.fixture.size(), 2);
    // Not waited for: the command for the whole output has to be there by the time the second
    // fixture's command has arrived.
    QCOMPARE(m_commands.output.size(), 1);
    const auto &output = m_commands.output.first();
    QVERIFY(output.setBlackout && !output.blackout);
    QVERIFY(output.setIntensity && output.intensity == 1.0);
    QVERIFY(output.setFreeze && !output.freeze);
    QVERIFY(output.setTest && output.test == u"off"_s);
    QCOMPARE(m_commands.fixture.at(0).fixtureId, 3);
    QCOMPARE(m_commands.fixture.at(1).fixtureId, 5);
    // Both fixtures get the full set, though fixture 3 was only under test and fixture 5 only
    // muted and identified.
    for (const auto &fixture : m_commands.fixture) {
        QVERIFY(fixture.setTest && fixture.test == u"off"_s);
        QVERIFY(fixture.setMuted && !fixture.muted);
        QVERIFY(fixture.identifySeconds < 0);
    }
}

void tst_OutputScreens::overridesShow_data()
{
    QTest::addColumn<OutputState>("state");
    QTest::addColumn<QStringList>("badges");
    QTest::addColumn<QString>("text"); // of the first badge

    OutputState blackout;
    blackout.blackout = true;
    blackout.blackoutLevel = 1.0;
    // Copies the full blackout and lowers the level, so the two rows differ in fade and level
    // alone: level 0.4 has to read BLACKOUT 40 %, while level 1.0 reads BLACKOUT without a number.
    OutputState fading = blackout;
    fading.blackoutFadeSeconds = 2.0;
    fading.blackoutLevel = 0.4;
    OutputState intensity;
    intensity.intensity = 0.5;
    intensity.intensityLevel = 0.5;
    OutputState frozen;
    frozen.freeze = true;
    OutputState test;
    test.test = u"red"_s;
    // One kind of override per fixture: 1 and 6 muted, 2 showing the grid, 3 identified for 4 more
    // seconds. Just fixture 2 counts as under test, hence the text 1 UNDER TEST.
    const OutputState fixtures = withFixtures({ FixtureOverride { 1, u"off"_s, true, 0 },
                                                FixtureOverride { 2, u"grid"_s, false, 0 },
                                                FixtureOverride { 3, u"off"_s, false, 4000 },
                                                FixtureOverride { 6, u"off"_s, true, 0 } });
    OutputState all = fixtures;
    all.blackout = true;
    all.blackoutLevel = 1.0;
    all.intensity = all.intensityLevel = 0.75;
    all.freeze = true;
    all.test = u"ramp"_s;
    all.ownClock = true;

    for (const bool dark : { false, true }) {
        const QString palette = dark ? u"-dark"_s : u"-light"_s;
        // The returned byte array lives until the end of the statement that calls constData() on
        // it, which is long enough for newRow() to take the tag.
        const auto row = [&](const QString &tag) { return (tag + palette).toLatin1(); };
        QTest::newRow(row(u"none"_s).constData()) << OutputState() << QStringList() << QString();
        QTest::newRow(row(u"blackout"_s).constData()) << blackout << QStringList { u"blackoutBadge"_s }
                                          << u"BLACKOUT"_s;
        QTest::newRow(row(u"fading"_s).constData()) << fading << QStringList { u"blackoutBadge"_s }
                                        << u"BLACKOUT 40 %"_s;
        QTest::newRow(row(u"intensity"_s).constData()) << intensity << QStringList { u"intensityBadge"_s }
                                           << u"INTENSITY 50 %"_s;
        QTest::newRow(row(u"frozen"_s).constData()) << frozen << QStringList { u"frozenBadge"_s }
                                        << u"FROZEN"_s;
        QTest::newRow(row(u"test"_s).constData()) << test << QStringList { u"testBadge"_s } << u"TEST RED"_s;
        QTest::newRow(row(u"fixtures"_s).constData())
                << fixtures
                << QStringList { u"fixtureTestBadge"_s, u"mutedBadge"_s, u"identifiedBadge"_s }
                << u"1 UNDER TEST"_s;
        QTest::newRow(row(u"all"_s).constData()) << all << kBadges << u"BLACKOUT"_s;
    }
}

void tst_OutputScreens::overridesShow()
{
    QFETCH(OutputState, state);
    QFETCH(QStringList, badges);
    QFETCH(QString, text);
    QObject *theme = m_engine->singletonInstance<QObject *>("Brelo.Themes", "Theme");
    QVERIFY(theme);
    // The palette is read from the end of the row's tag, so the suffixes given in
    // overridesShow_data() and this test belong together.
    theme->setProperty("dark", QString::fromLatin1(QTest::currentDataTag()).endsWith(u"-dark"));
    report(state);

    QQuickItem *strip = find(u"outputStrip"_s);
    QVERIFY(strip);
    QStringList shown;
    for (const QString &name : kBadges) {
        QQuickItem *badge = find(strip, name);
        QVERIFY(badge);
        if (badge->isVisible())
            shown.append(name);
    }
    // Compared without waiting, so the badges have to be up to date when report() returns; the
    // outlines below are given time.
    QCOMPARE(shown, badges);
    if (!badges.isEmpty())
        QCOMPARE(find(strip, badges.first())->property("text").toString(), text);

    // The outlines: muted crossed out, under test framed, identified flashing.
    const auto outline = [this](int fixture) {
        return find(find(u"fixture_Bar %1"_s.arg(fixture)), u"outputOutline"_s);
    };
    for (int fixture = 1; fixture <= kFixtures; ++fixture) {
        // A fixture without an entry gets a default FixtureOverride, which counts as not
        // overridden below. In the fixtures row that applies to 4, 5, 7 and 8.
        const FixtureOverride entry = [&] {
            for (const FixtureOverride &candidate : state.fixtures) {
                if (candidate.fixtureId == fixture)
                    return candidate;
            }
            return FixtureOverride {};
        }();
        // Made only for a fixture with an override of its own, and dropped (later) without.
        const bool overridden = entry.muted
                || (!entry.test.isEmpty() && entry.test != u"off"_s)
                || entry.identifyRemainingMs > 0;
        QTRY_COMPARE(outline(fixture) != nullptr, overridden);
        QQuickItem *marks = outline(fixture);
        if (!marks)
            continue;
        // The crossing line exists only while the fixture is muted, so its presence is checked;
        // the two frames exist in every outline and are checked by visibility. The grid is the one
        // pattern the data rows give to a fixture.
        QCOMPARE(find(marks, u"muteLine0"_s) != nullptr, entry.muted);
        QCOMPARE(find(marks, u"testFrame"_s)->isVisible(), entry.test == u"grid"_s);
        QCOMPARE(find(marks, u"identifyFrame"_s)->isVisible(), entry.identifyRemainingMs > 0);
    }

    // Gives the scene time to draw the reported state before the picture is taken.
    QTest::qWait(300);
    const QImage image = m_window->grabWindow();
    QVERIFY(!image.isNull());
    QVERIFY(image.save(QStringLiteral(SCREENSHOT_DIRECTORY) + u"/output-"_s
                       + QString::fromLatin1(QTest::currentDataTag()) + u".png"_s));
}

QTEST_MAIN(tst_OutputScreens)

#include "tst_outputscreens.moc"
