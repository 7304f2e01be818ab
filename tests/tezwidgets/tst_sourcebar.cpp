/*
 * Drives the real main window from both ends: a test publishes video state as the backend would,
 * waits for the QML to follow, then reads items and properties by object name. What the window
 * sends back is collected by a command recorder, which init() renews so that each test and data
 * row counts from zero. Harness, engine and window are built once and shared, so whatever a test
 * changes in them, such as the palette or an open dialog, carries over to the next. init() puts
 * the live primary source back before each test, as some of them leave the secondary on air.
 */
#include <QDir>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlEngine>
#include <QQmlContext>
#include <QQmlProperty>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <memory>

#include "app/models/streamhandler.h"
#include "app/settings.h"
#include "busprobe.h"
#include "uitestharness.h"

using namespace Qt::StringLiterals;
using namespace MessageCatalog;

namespace {

using VideoState = MessagePayload<Event::VideoState>;

// Builds a report in which the primary's state and the frame rate follow from the output, so that
// the fields cannot contradict each other. LiveOutput gives a Live primary at 60 fps; every other
// output gives a Stalled one at 0. So videoState(HoldOutput, 3400) is a stalled primary, 0 fps,
// 3.4 seconds since the last frame, and a Live secondary without a reason.
Message<Event::VideoState> videoState(qint32 output, qint64 msSinceLastFrame,
                                      qint32 secondaryState = VideoState::Live,
                                      const QString &secondaryReason = {})
{
    Message<Event::VideoState> message;
    message.payload.primaryOnAir = true;
    message.payload.primaryState = output == VideoState::LiveOutput ? VideoState::Live
                                                                    : VideoState::Stalled;
    message.payload.secondaryState = secondaryState;
    message.payload.secondaryReason = secondaryReason;
    message.payload.framesPerSecond = output == VideoState::LiveOutput ? 60.0 : 0.0;
    message.payload.msSinceLastFrame = msSinceLastFrame;
    message.payload.output = output;
    return message;
}

} // namespace

// The source bar of the real main window: what it says of the sources and of the wall, and that
// nothing on it cuts by accident: no control takes the keyboard focus, Space never cuts, and the
// cut shortcut cuts once however long it is held.
class tst_SourceBar : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs these slots in the order they are declared, with init() before each test and
    // each data row. A slot ending in _data supplies the rows of the test it is named after.
    void initTestCase();
    void init();
    void cleanupTestCase();
    void onAirControlsTakeNoFocus();
    void spaceDoesNotCut();
    void heldShortcutCutsOnce();
    void menuCuts();
    void noVideoIsSaid_data();
    void noVideoIsSaid();
    void standbyStateIsShown();
    void crowdedBarFits();
    void streamUrlIsCheckedBeforeClosing_data();
    void streamUrlIsCheckedBeforeClosing();

private:
    QObject *find(const QString &name) const;
    void save(const QString &name) const;
    void click(const QString &name);
    /// Cut commands sent since the recorder was made.
    int cuts() const;
    void key(QEvent::Type type, Qt::Key key, Qt::KeyboardModifiers modifiers, bool autoRepeat);

    std::unique_ptr<UiTestHarness> m_harness;
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    // Made anew by init(), so a test can compare cuts() with absolute numbers.
    std::unique_ptr<CommandRecorder> m_commands;
    EventSource m_library;
    // Owned by m_engine, so it dangles once the engine is reset.
    QQuickWindow *m_window = nullptr;
};

void tst_SourceBar::initTestCase()
{
    // Turns any warning, QML binding errors included, into a failure. Qt Test drops this setting
    // when a test function ends, which is why init() sets it again.
    QTest::failOnWarning();
    m_harness = std::make_unique<UiTestHarness>();
    Settings::instance()->setCheckForUpdates(false);
    m_engine = std::make_unique<QQmlApplicationEngine>();
    // Set before load(), so that bindings reading the name find it the first time they are
    // evaluated.
    m_engine->rootContext()->setContextProperty(u"QT_VERSION"_s, QString::fromLatin1(qVersion()));
    m_engine->load(QUrl(u"qrc:/qt/qml/tezwidgets/main.qml"_s));
    // load() returns nothing; a QML error shows only as a missing root object.
    QCOMPARE(m_engine->rootObjects().size(), 1);
    m_window = qobject_cast<QQuickWindow *>(m_engine->rootObjects().constFirst());
    QVERIFY(m_window);
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
    // The smallest window, where the bar is most crowded.
    m_window->setVisibility(QWindow::Windowed);
    m_window->resize(1280, 720);
    // The window system applies a resize later, so the size has to be waited for.
    QTRY_COMPARE(m_window->size(), QSize(1280, 720));
    // Item focus and window shortcuts need an active window, and the tests below rely on both.
    m_window->requestActivate();
    QVERIFY(QTest::qWaitForWindowActive(m_window));
    QDir().mkpath(QStringLiteral(SCREENSHOT_DIRECTORY));
}

// The checks here return from save() only: after a failed one the calling test is marked as failed
// but runs on. The same holds for click().
void tst_SourceBar::save(const QString &name) const
{
    // Let the bindings and the layout settle before the picture.
    QTest::qWait(200);
    const QImage image = m_window->grabWindow();
    QVERIFY(!image.isNull());
    QVERIFY(image.save(QStringLiteral(SCREENSHOT_DIRECTORY) + u"/sourcebar-"_s + name
                       + u".png"_s));
}

void tst_SourceBar::init()
{
    QTest::failOnWarning();
    // Puts the primary on air again after a test that cut to the secondary. The check below does
    // not wait, so it relies on the report having reached StreamHandler when publish() returns.
    m_library.publish(videoState(VideoState::LiveOutput, 16));
    QVERIFY(!StreamHandler::instance()->isSecondary());
    m_commands = std::make_unique<CommandRecorder>();
}

// The engine goes before the harness, so no item or binding of the window is alive while the
// harness is torn down. The guard covers a run that ended before the harness was made.
void tst_SourceBar::cleanupTestCase()
{
    m_commands.reset();
    m_engine.reset();
    if (m_harness)
        m_harness->tearDown();
}

// Walks the visual items depth first, then falls back to the QObject tree for things that are not
// items, such as the shortcut and the menu action. Of two items with the same name the later
// sibling wins, because the list is used as a stack. Returns null when neither tree has the name.
QObject *tst_SourceBar::find(const QString &name) const
{
    // Repeater rows are found through the item tree only.
    QList<QQuickItem *> pending { m_window->contentItem() };
    while (!pending.isEmpty()) {
        QQuickItem *item = pending.takeLast();
        if (item->objectName() == name)
            return item;
        pending.append(item->childItems());
    }
    return m_window->findChild<QObject *>(name);
}

void tst_SourceBar::click(const QString &name)
{
    auto *item = qobject_cast<QQuickItem *>(find(name));
    QVERIFY2(item, qPrintable(name));
    // The mouse event needs window coordinates: a 100 x 40 item at (300, 20) is clicked at (350,
    // 40). The event goes to whatever lies on top there, so a covered button would not get it.
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(m_window, Qt::LeftButton, {}, centre.toPoint());
}

int tst_SourceBar::cuts() const
{
    int count = 0;
    // Other commands share this list, such as the one carrying a new stream URL, so only those
    // that ask for a failover are counted.
    for (const auto &command : std::as_const(m_commands->videoInput))
        count += command.payload.initiateFailover ? 1 : 0;
    return count;
}

// A held key is one press with autoRepeat false, further presses with it true, and one release.
// QTest::keyClick() has no argument for repeats, hence the direct call.
void tst_SourceBar::key(QEvent::Type type, Qt::Key key, Qt::KeyboardModifiers modifiers,
                        bool autoRepeat)
{
    // As the platform delivers keys, through the shortcut map, auto-repeat included.
    qt_handleKeyEvent(m_window, type, key, modifiers, key == Qt::Key_Space ? u" "_s : QString(),
                      autoRepeat);
}

void tst_SourceBar::onAirControlsTakeNoFocus()
{
    // At the start the preview has the keys, so that Space pans at once.
    QTRY_VERIFY(m_window->activeFocusItem());
    const QQuickItem *start = m_window->activeFocusItem();
    const auto *switchButton = qobject_cast<QQuickItem *>(find(u"switchButton"_s));
    QVERIFY(switchButton);
    QCOMPARE(switchButton->property("focusPolicy").toInt(), int(Qt::NoFocus));
    QVERIFY(!switchButton->hasActiveFocus());

    click(u"switchButton"_s);
    // Waiting for the cut proves that the click reached the button; otherwise the unchanged focus
    // below could come from a click that missed.
    QTRY_COMPARE(cuts(), 1);
    QCOMPARE(m_window->activeFocusItem(), start);
    QVERIFY(!switchButton->hasActiveFocus());
    for (const QString &combo : { u"sourceCombo0"_s, u"sourceCombo1"_s })
        QCOMPARE(find(combo)->property("focusPolicy").toInt(), int(Qt::NoFocus));
}

void tst_SourceBar::spaceDoesNotCut()
{
    click(u"switchButton"_s);
    QTRY_COMPARE(cuts(), 1);
    // The click has cut to the secondary. This report puts the primary on air again, so the last
    // check of the test would notice a cut made by Space.
    m_library.publish(videoState(VideoState::LiveOutput, 16));
    // Held for panning: a press and its repeats, after the switch was clicked.
    key(QEvent::KeyPress, Qt::Key_Space, {}, false);
    for (int i = 0; i < 10; ++i)
        key(QEvent::KeyPress, Qt::Key_Space, {}, true);
    key(QEvent::KeyRelease, Qt::Key_Space, {}, false);
    // A cut that must not come cannot be waited for, so the event loop gets a fixed time in which
    // a wrong one would show up.
    QTest::qWait(50);
    QCOMPARE(cuts(), 1);
    QVERIFY(!StreamHandler::instance()->isSecondary());
}

void tst_SourceBar::heldShortcutCutsOnce()
{
    const Qt::KeyboardModifiers modifiers = Qt::ControlModifier | Qt::ShiftModifier;
    // Ties the keys sent below to the real binding: if the shortcut changes, the test fails here
    // and not with a puzzling count.
    QCOMPARE(QQmlProperty::read(find(u"cutShortcut"_s), u"sequence"_s).toString(),
             u"Ctrl+Shift+Space"_s);
    key(QEvent::KeyPress, Qt::Key_Space, modifiers, false);
    for (int i = 0; i < 5; ++i)
        key(QEvent::KeyPress, Qt::Key_Space, modifiers, true);
    key(QEvent::KeyRelease, Qt::Key_Space, modifiers, false);
    // One press and five repeats must give 1 cut; if repeats counted there would be 6. The count
    // is read again after a pause because the first comparison passes as soon as it reaches 1,
    // before a late second cut could arrive.
    QTRY_COMPARE(cuts(), 1);
    QTest::qWait(50);
    QCOMPARE(cuts(), 1);
    QVERIFY(StreamHandler::instance()->isSecondary());

    // Pressed again: the next cut.
    key(QEvent::KeyPress, Qt::Key_Space, modifiers, false);
    key(QEvent::KeyRelease, Qt::Key_Space, modifiers, false);
    QTRY_COMPARE(cuts(), 2);
}

void tst_SourceBar::menuCuts()
{
    QObject *action = find(u"cutAction"_s);
    QVERIFY(action);
    // It names the shortcut without binding it a second time (which would make both ambiguous).
    QVERIFY(action->property("text").toString().contains(StreamHandler::cutShortcutText()));
    QVERIFY(QQmlProperty::read(action, u"shortcut"_s).toString().isEmpty());
    // Runs the action as its menu entry would, without opening the menu.
    QMetaObject::invokeMethod(action, "trigger");
    QTRY_COMPARE(cuts(), 1);
}

// The time is shown in seconds with one decimal, so 3400 ms reads "3.4 s" and 12000 ms "12.0 s";
// -1 stands for no frame so far and replaces the time. The second line of the text depends on the
// output alone. The casts are needed because a row's values must have exactly the types of the
// columns.
void tst_SourceBar::noVideoIsSaid_data()
{
    QTest::addColumn<qint32>("output");
    QTest::addColumn<qint64>("msSinceLastFrame");
    QTest::addColumn<QString>("detail");
    QTest::newRow("held") << qint32(VideoState::HoldOutput) << qint64(3400)
                          << u"3.4 s without a frame\nfixtures hold the last frame"_s;
    QTest::newRow("black") << qint32(VideoState::BlackOutput) << qint64(12000)
                           << u"12.0 s without a frame\nfixtures black"_s;
    QTest::newRow("test pattern") << qint32(VideoState::TestPatternOutput) << qint64(2500)
                                  << u"2.5 s without a frame\nfixtures show the test pattern"_s;
    QTest::newRow("never a frame") << qint32(VideoState::HoldOutput) << qint64(-1)
                                   << u"no frame yet\nfixtures hold the last frame"_s;
}

void tst_SourceBar::noVideoIsSaid()
{
    QFETCH(qint32, output);
    QFETCH(qint64, msSinceLastFrame);
    QFETCH(QString, detail);
    QObject *label = find(u"noVideoLabel"_s);
    QObject *box = find(u"sourceBox0"_s);
    QVERIFY(label && box);
    QObject *theme = m_engine->singletonInstance<QObject *>("Brelo.Themes", "Theme");
    // Read from the theme the window itself uses, so the comparison holds in either palette.
    const QColor danger = QQmlProperty::read(theme, u"colors.danger.basic"_s).value<QColor>();
    // Checked before the report goes out, so that what is seen afterwards is known to come from
    // it.
    QVERIFY(!label->property("visible").toBool());
    QVERIFY(QQmlProperty::read(box, u"border.color"_s).value<QColor>() != danger);

    m_library.publish(videoState(output, msSinceLastFrame));
    QTRY_VERIFY(label->property("visible").toBool());
    QCOMPARE(label->property("text").toString(), u"NO VIDEO"_s);
    QCOMPARE(label->property("color").value<QColor>(), danger);
    QCOMPARE(find(u"noVideoDetail"_s)->property("text").toString(), detail);
    QCOMPARE(QQmlProperty::read(box, u"border.color"_s).value<QColor>(), danger);
    QCOMPARE(StreamHandler::instance()->fps(), 0.0);
    // The row's tag becomes part of the file name, with hyphens for blanks: "test pattern" is
    // saved as sourcebar-novideo-test-pattern.png.
    save(u"novideo-"_s + QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-'));

    // The way back counts too: the warning has to go as soon as frames arrive again.
    m_library.publish(videoState(VideoState::LiveOutput, 16));
    QTRY_VERIFY(!label->property("visible").toBool());
}

void tst_SourceBar::standbyStateIsShown()
{
    QObject *label = find(u"sourceState1"_s);
    QVERIFY(label);
    // The backend's reason, whole, in the box and in its tooltip.
    const QString reason = u"No route to host"_s;
    m_library.publish(videoState(VideoState::LiveOutput, 16, VideoState::Failed, reason));
    QTRY_COMPARE(label->property("text").toString(), u"Cannot play: "_s + reason);
    QVERIFY(label->property("visible").toBool());
    // ToolTip is an attached property, and its name can be resolved only through the imports of
    // the label's own QML context.
    QCOMPARE(QQmlProperty(label, u"ToolTip.text"_s, qmlContext(label)).read().toString(),
             u"Cannot play: "_s + reason);
    save(u"failedstandby"_s);

    m_library.publish(videoState(VideoState::LiveOutput, 16, VideoState::Live));
    QTRY_COMPARE(label->property("text").toString(), u"Live"_s);
    m_library.publish(videoState(VideoState::LiveOutput, 16, VideoState::Stalled));
    QTRY_COMPARE(label->property("text").toString(), u"Stalled"_s);
}

// The most crowded bar: no video, a reason for the standby, the smallest window. Nothing is cut,
// nothing overlaps its neighbour and every part stays inside its box.
void tst_SourceBar::crowdedBarFits()
{
    m_library.publish(videoState(VideoState::HoldOutput, 3400, VideoState::Failed,
                                 u"No route to host"_s));
    QTRY_VERIFY(find(u"noVideoLabel"_s)->property("visible").toBool());
    QTRY_VERIFY(find(u"sourceState1"_s)->property("text").toString().contains(u"No route"));
    QTest::qWait(100);
    // A missing item gives an empty rectangle, which the isEmpty() check below turns into a
    // failure.
    const auto rect = [this](const QString &name) {
        auto *item = qobject_cast<QQuickItem *>(find(name));
        return item ? item->mapRectToScene(QRectF(0, 0, item->width(), item->height()))
                    : QRectF();
    };
    // Layouts may place items at fractions of a pixel, so half a pixel is allowed on each side: in
    // a box ending at 400 a part may end at 400.4 but not at 400.6.
    const auto inside = [](const QRectF &part, const QRectF &box) {
        return box.adjusted(-0.5, -0.5, 0.5, 0.5).contains(part);
    };
    const auto where = [](const QRectF &r) {
        return u"(%1, %2, %3 x %4)"_s.arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
    };
    for (int i = 0; i < 2; ++i) {
        const QString n = QString::number(i);
        const QRectF box = rect(u"sourceBox"_s + n);
        // Listed from left to right; the overlap check compares each part with the one before it,
        // so the order matters.
        const QList<QRectF> parts { rect(u"sourceBoxLabel"_s + n), rect(u"sourceCombo"_s + n),
                                    rect(u"sourceState"_s + n) };
        for (qsizetype p = 0; p < parts.size(); ++p) {
            QVERIFY2(!parts.at(p).isEmpty() && inside(parts.at(p), box),
                     qPrintable(u"box %1 part %2 %3 outside %4"_s.arg(i).arg(p)
                                        .arg(where(parts.at(p)), where(box))));
            if (p > 0)
                QVERIFY2(parts.at(p - 1).right() <= parts.at(p).left() + 0.5,
                         qPrintable(u"box %1 parts %2 and %3 overlap"_s.arg(i).arg(p - 1).arg(p)));
        }
        QObject *label = find(u"sourceBoxLabel"_s + n);
        // A label narrower than its implicit width would have its text shortened or clipped, even
        // while its rectangle still fits the box.
        QVERIFY(label->property("implicitWidth").toReal() <= label->property("width").toReal());
    }
    const QRectF switchBox = rect(u"switchBox"_s);
    QVERIFY(rect(u"sourceBox1"_s).right() <= switchBox.left());
    for (const QString &name : { u"switchButton"_s, u"noVideoLabel"_s, u"noVideoDetail"_s })
        QVERIFY2(inside(rect(name), switchBox),
                 qPrintable(name + u" "_s + where(rect(name)) + u" outside "_s + where(switchBox)));
    save(u"crowded"_s);

    // Its words of state read on the box in both palettes (4.5:1).
    QObject *theme = m_engine->singletonInstance<QObject *>("Brelo.Themes", "Theme");
    QObject *streamTheme = m_engine->singletonInstance<QObject *>("tezwidgets", "StreamTheme");
    QVERIFY(theme && streamTheme);
    // The theme is shared by all tests, so the palette found here is put back at the end.
    const bool wasDark = theme->property("dark").toBool();
    for (const bool dark : { false, true }) {
        theme->setProperty("dark", dark);
        m_library.publish(videoState(VideoState::LiveOutput, 16, VideoState::Failed,
                                     u"No route to host"_s));
        QTRY_COMPARE(find(u"sourceState0"_s)->property("text").toString(), u"Live"_s);
        // A failed check leaves only the lambda, so one poor ratio does not keep the other texts
        // and the other palette from being measured.
        const auto check = [&](const QString &name) {
            double ratio = 0;
            QVERIFY(QMetaObject::invokeMethod(
                    streamTheme, "contrast", Q_RETURN_ARG(double, ratio),
                    Q_ARG(QColor, find(name)->property("color").value<QColor>()),
                    Q_ARG(QColor, find(u"sourceBox0"_s)->property("color").value<QColor>())));
            QVERIFY2(ratio >= 4.5, qPrintable(u"%1 %2: %3"_s.arg(dark ? u"dark" : u"light", name)
                                                      .arg(ratio)));
        };
        check(u"sourceState0"_s);
        check(u"sourceState1"_s);
        // The primary's state is measured a second time, now while stalled, as its colour may
        // change with the state.
        m_library.publish(videoState(VideoState::HoldOutput, 3400));
        QTRY_VERIFY(find(u"noVideoLabel"_s)->property("visible").toBool());
        check(u"sourceState0"_s);
        check(u"noVideoLabel"_s);
        check(u"noVideoDetail"_s);
    }
    theme->setProperty("dark", wasDark);
}

void tst_SourceBar::streamUrlIsCheckedBeforeClosing_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("taken");
    QTest::newRow("no scheme") << u"camera-one/live"_s << false;
    QTest::newRow("not a stream scheme") << u"ftp://10.0.0.5/a.mov"_s << false;
    QTest::newRow("rtsp, blanks around") << u" rtsp://10.0.0.5:8554/live "_s << true;
}

void tst_SourceBar::streamUrlIsCheckedBeforeClosing()
{
    QFETCH(QString, typed);
    QFETCH(bool, taken);
    // Looked up below the second source's box, so the URL has to arrive as secondarySource.
    QObject *dialog = find(u"sourceBox1"_s)->findChild<QObject *>(u"streamDialog"_s);
    QVERIFY(dialog);
    QMetaObject::invokeMethod(dialog, "open");
    QTRY_VERIFY(dialog->property("opened").toBool());
    QObject *field = dialog->findChild<QObject *>(u"streamUrlField"_s);
    QObject *problem = dialog->findChild<QObject *>(u"streamUrlProblem"_s);
    QObject *openButton = dialog->findChild<QObject *>(u"openStreamButton"_s);
    QVERIFY(field && problem && openButton);
    // Until the field has the focus, Return would go to another item.
    QTRY_VERIFY(field->property("activeFocus").toBool());
    field->setProperty("text", typed);

    // Return in the field, as a user ends the URL.
    QTest::keyClick(m_window, Qt::Key_Return);
    // The button and the Return key have to agree on which URLs are acceptable.
    QCOMPARE(openButton->property("enabled").toBool(), taken);
    if (!taken) {
        // Still open, saying why, with nothing sent.
        QTest::qWait(100);
        QVERIFY(dialog->property("visible").toBool());
        QVERIFY(problem->property("visible").toBool());
        QCOMPARE(problem->property("text").toString(), u"Not a stream URL: "_s + typed.trimmed());
        save(u"streamdialog-"_s + QString::fromLatin1(QTest::currentDataTag()).replace(u' ', u'-'));
        for (const auto &command : std::as_const(m_commands->videoInput))
            QVERIFY(command.payload.secondarySource.isEmpty());
        // The next row uses the same dialog, so it has to be closed again.
        QMetaObject::invokeMethod(dialog, "reject");
        QTRY_VERIFY(!dialog->property("visible").toBool());
        return;
    }
    QTRY_VERIFY(!dialog->property("visible").toBool());
    QVERIFY(!problem->property("visible").toBool());
    // The command may arrive after the dialog has closed. The URL in it must have lost the blanks
    // typed around it.
    QTRY_VERIFY(!m_commands->videoInput.isEmpty());
    QCOMPARE(m_commands->videoInput.constLast().payload.secondarySource, typed.trimmed());
}

// The test class is declared in a .cpp, so the code moc generates for it has to be included after
// it, or linking fails.
QTEST_MAIN(tst_SourceBar)
#include "tst_sourcebar.moc"
