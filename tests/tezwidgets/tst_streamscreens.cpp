/*
 * Fills the real main window with made-up fixtures and video frames, checks positions and text
 * widths against them, and saves a picture of every case. Fixture data goes in as published
 * events, frames go straight into StreamHandler, and the results are read from QML items found by
 * object name. One window serves all rows, and the fixtures pile up no further than one set at a
 * time: the dozen is fed at the start, and the first row asking for 300 replaces it for good. The
 * order of tests and rows therefore matters.
 */
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QItemSelectionModel>
#include <QPainter>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStyleHints>
#include <QTest>
#include <QVideoFrame>

#include <memory>

#include "app/models/device.h"
#include "app/models/devicemodel.h"
#include "app/models/filterproxymodel.h"
#include "app/models/modelstack.h"
#include "app/models/streamhandler.h"
#include "app/settings.h"
#include "busprobe.h"
#include "uitestharness.h"

using namespace Qt::StringLiterals;
using namespace MessageCatalog;

namespace {

constexpr int kFixtures = 12;
constexpr int kManyFixtures = 300;
// Fixture positions below are in pixels of this frame; the view scales them down to its own size.
constexpr QSize kFrameSize(1920, 1080);

// The stand-in runtime's static pattern a: blue and green count the column and the row, red
// the 256-pixel tile.
QImage staticPattern()
{
    // Four bytes a pixel, which is what allows a line to be written as QRgb. The image starts with
    // undefined contents, and the loops set every pixel.
    QImage image(kFrameSize, QImage::Format_ARGB32);
    // The three channels together give each pixel a colour of its own, so a shift or a scaling
    // error can be told from the picture. Pixel (300, 500) lies in tile column 1, row 1: red 16 *
    // 1 + 1 = 17, green 500 % 256 = 244, blue 300 % 256 = 44. Columns run to 7 and rows to 4, so
    // red stays at or below 116.
    for (int y = 0; y < image.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            line[x] = qRgb(16 * ((x / 256) % 16) + (y / 256) % 16, y % 256, x % 256);
    }
    return image;
}

// Colour bars shifted by the frame number, as a moving source looks.
QImage motionPattern(int frame)
{
    static const QColor bars[] = { Qt::white, Qt::yellow, Qt::cyan, Qt::green,
                                   Qt::magenta, Qt::red, Qt::blue, Qt::black };
    QImage image(kFrameSize, QImage::Format_ARGB32);
    QPainter painter(&image);
    const int barWidth = kFrameSize.width() / 8;
    // Nine bars of 240 pixels fill the cycle of 2160 exactly, so the frame is covered without a
    // gap at any shift; eight would leave a hole. Bar 0 starts at -240 in frame 0, at -216 in
    // frame 1 and at 0 in frame 10, when bar 8 has wrapped round to -240.
    for (int i = 0; i < 9; ++i) {
        const int x = (i * barWidth + frame * 24) % (kFrameSize.width() + barWidth) - barWidth;
        painter.fillRect(x, 0, barWidth, kFrameSize.height(), bars[i % 8]);
    }
    painter.setPen(Qt::white);
    painter.setFont(QFont(u"DejaVu Sans"_s, 64));
    painter.drawText(QRect(0, 900, kFrameSize.width(), 120), Qt::AlignCenter,
                     u"frame %1"_s.arg(frame));
    return image;
}

} // namespace

// The main window with a dozen and with 300 fixtures over a static and a moving preview, at the
// smallest window and at 1920 x 1080, in both palettes (the scale factor comes from the
// environment): pictures for the eye, and the checks that the fixtures landed where the frame
// puts them.
class tst_StreamScreens : public QObject
{
    Q_OBJECT

private slots:
    // Run in this order, so layoutDialogs() finds the 300 fixtures after a full run, and the dozen
    // when it is run alone.
    void initTestCase();
    void cleanupTestCase();
    void screenshots_data();
    void screenshots();
    void layoutDialogs_data();
    void layoutDialogs();

private:
    void feedFixtures();
    void feedManyFixtures();
    void showFrame(const QImage &image);
    QQuickItem *find(QQuickItem *from, const QString &name) const;

    std::unique_ptr<UiTestHarness> m_harness;
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    // Owned by m_engine and gone once that is reset.
    QQuickWindow *m_window = nullptr;
    EventSource m_library;
};

void tst_StreamScreens::initTestCase()
{
    // Holds for this function only; Qt Test drops the setting when a test function ends.
    QTest::failOnWarning();
    m_harness = std::make_unique<UiTestHarness>();
    Settings::instance()->setCheckForUpdates(false);
    m_engine = std::make_unique<QQmlApplicationEngine>();
    m_window = UiTestHarness::loadMainWindow(*m_engine);
    QVERIFY(m_window);
    QVERIFY(QTest::qWaitForWindowExposed(m_window));
    QDir().mkpath(QStringLiteral(SCREENSHOT_DIRECTORY));
    // Fed once here and not per row, because the rows share the window and its models.
    feedFixtures();
}

void tst_StreamScreens::cleanupTestCase()
{
    // The window goes first, so none of its items is alive while the harness and its models are
    // torn down.
    m_engine.reset();
    if (m_harness)
        m_harness->tearDown();
}

QQuickItem *tst_StreamScreens::find(QQuickItem *from, const QString &name) const
{
    return UiTestHarness::findItem(from, name);
}

// A wall of 20 x 15 fixtures of 54 x 36 pixels in place of the dozen; every seventh selected.
void tst_StreamScreens::feedManyFixtures()
{
    auto *devices = qobject_cast<DeviceModel *>(m_harness->objects.fixtureStack->sourceModel());
    QVERIFY(devices);
    // Cleared before the rows go, so the selection does not have to follow every removal.
    m_harness->objects.fixtureStack->selectionModel()->clear();
    // Takes the last row each time, so no other row moves up. The loop ends because each removal
    // shortens the model.
    while (devices->rowCount() > 0)
        devices->removeDevice(qobject_cast<Device *>(devices->get(devices->rowCount() - 1)));
    for (int i = 1; i <= kManyFixtures; ++i) {
        Message<Event::Fixture> added;
        added.header.action = 1;
        // Ids start at 1001, clear of the dozen's 1 to 12, so no event can be taken for one about
        // an earlier fixture.
        added.payload.fixtureId = 1000 + i;
        m_library.publish(added);

        Message<Event::Fixture> report;
        report.header.action = 0;
        auto &payload = report.payload;
        payload.fixtureId = 1000 + i;
        payload.name = u"Tile %1"_s.arg(i);
        // The last number runs from 10 to 209 and the third goes up by one at 200, so both stay
        // valid and no two fixtures share an address.
        payload.ipAddress = u"10.0.%1.%2"_s.arg(i / 200).arg(i % 200 + 10);
        payload.resolution = QSize(54, 36);
        payload.useAppSettings = true;
        // Counts along the rows: tile 22 is column 1, row 1, at (17 + 96, 14 + 72) = (113, 86).
        // The last tile, 300, starts at (1841, 1022) and ends at (1895, 1058), still inside the
        // 1920 x 1080 frame.
        const int column = (i - 1) % 20;
        const int row = (i - 1) / 20;
        payload.reportedSettings = FixtureSettings { QPoint(17 + column * 96, 14 + row * 72),
                                                     0.0f, 1.0f };
        m_library.publish(report);
    }
    ModelStack *stack = m_harness->objects.fixtureStack;
    // Read without waiting, so it relies on the events having reached the model when publish()
    // returns.
    QCOMPARE(stack->sourceModel()->rowCount(), kManyFixtures);
    // Selects rows 0, 7 and so on up to 294, 43 in all. The indexes come from the proxy because a
    // selection model accepts only those of its own model.
    for (int row = 0; row < kManyFixtures; row += 7)
        stack->selectionModel()->select(stack->proxyModel()->index(row, 0),
                                        QItemSelectionModel::Select);
    // Row 140 is a multiple of 7 and so already selected; making it the current one leaves the
    // selection as it is.
    stack->selectionModel()->setCurrentIndex(stack->proxyModel()->index(140, 0),
                                             QItemSelectionModel::Select);
}

// Three rows of four over the frame; fixture 5 turned, fixture 8 gone offline, fixture 3 on
// its console settings, fixture 6 selected.
void tst_StreamScreens::feedFixtures()
{
    for (int i = 1; i <= kFixtures; ++i) {
        // Each fixture is announced first and then described by a second event, which carries its
        // name, size and placement.
        Message<Event::Fixture> added;
        added.header.action = 1;
        added.payload.fixtureId = i;
        m_library.publish(added);

        Message<Event::Fixture> report;
        report.header.action = 0;
        auto &payload = report.payload;
        payload.fixtureId = i;
        payload.name = u"Bar %1"_s.arg(i);
        payload.ipAddress = u"10.0.0.%1"_s.arg(10 + i);
        // Two hexadecimal digits with a leading zero, so fixture 10 ends in 0a and fixture 12 in
        // 0c.
        payload.mac = u"02:00:00:00:00:%1"_s.arg(i, 2, 16, QChar(u'0'));
        payload.resolution = QSize(200, 80);
        payload.latencyAvgMs = 1.5 + i / 10.0;
        payload.useAppSettings = i != 3;
        // Fixture 6 is column 1, row 1, at (150 + 430, 150 + 300) = (580, 450). The last one
        // starts at (1440, 750) and ends at (1640, 830), within the frame.
        const int column = (i - 1) % 4;
        const int row = (i - 1) / 4;
        payload.reportedSettings = FixtureSettings { QPoint(150 + column * 430, 150 + row * 300),
                                                     i == 5 ? 30.0f : 0.0f, 1.0f };
        m_library.publish(report);
    }
    // Sent after the reports, so fixture 8 is known with its name and place before it goes.
    Message<Event::Fixture> gone;
    gone.header.action = 2;
    gone.payload.fixtureId = 8;
    m_library.publish(gone);

    // The current fixture measured, with figures as long as a show's: its details at their
    // widest.
    Message<Event::FixtureStatistics> statistics;
    statistics.payload.fixtureId = 6;
    statistics.payload.roundTripSamples = 20;
    // screenshots() expects this mean and the deviation below as "12.35 ± 10.50 ms", so the three
    // have to be changed together.
    statistics.payload.roundTripMeanMs = 12.345;
    statistics.payload.roundTripDeviationMs = 10.5;
    statistics.payload.statusRequestsSent = 14400;
    statistics.payload.statusRequestsUnanswered = 123;
    statistics.payload.datagramsWrittenPerSecond = 119.88;
    statistics.payload.datagramsFailedPerSecond = 12.5;
    m_library.publish(statistics);

    ModelStack *stack = m_harness->objects.fixtureStack;
    QCOMPARE(stack->sourceModel()->rowCount(), kFixtures);
    // Row 5 holds fixture 6, as rows count from 0; it is the fixture the statistics above were
    // sent for.
    const QModelIndex selected = stack->proxyModel()->index(5, 0);
    stack->selectionModel()->setCurrentIndex(selected, QItemSelectionModel::ClearAndSelect);
}

// Enters where a decoded frame would, so no stream has to be running.
void tst_StreamScreens::showFrame(const QImage &image)
{
    StreamHandler::instance()->processVideoFrame(0, true, QVideoFrame(image));
}

void tst_StreamScreens::screenshots_data()
{
    QTest::addColumn<int>("fixtures");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("dark");
    QTest::addColumn<bool>("motion");
    // The dozen first: the wall of 300 replaces them.
    for (const int fixtures : { kFixtures, kManyFixtures }) {
        for (const QSize size : { QSize(1280, 720), QSize(1920, 1080) }) {
            for (const bool dark : { true, false }) {
                const QString tag = u"%1-%2x%3-%4"_s.arg(fixtures).arg(size.width())
                                            .arg(size.height()).arg(dark ? u"dark" : u"light");
                QTest::newRow(qPrintable(tag + u"-static"_s)) << fixtures << size << dark << false;
                if (fixtures == kFixtures && size.width() == 1280)
                    QTest::newRow(qPrintable(tag + u"-motion"_s)) << fixtures << size << dark
                                                                  << true;
            }
        }
    }
}

void tst_StreamScreens::screenshots()
{
    QFETCH(int, fixtures);
    QFETCH(QSize, size);
    QFETCH(bool, dark);
    QFETCH(bool, motion);
    QObject *theme = m_engine->singletonInstance<QObject *>("Brelo.Themes", "Theme");
    QVERIFY(theme);
    theme->setProperty("dark", dark);
    // Only the first row with 300 feeds them; later ones find them in place. Nothing brings the
    // dozen back, so a row that wants it has to run earlier.
    if (fixtures == kManyFixtures && m_harness->objects.fixtureStack->sourceModel()->rowCount()
                != kManyFixtures)
        feedManyFixtures();
    m_window->setVisibility(QWindow::Windowed);
    m_window->resize(size);
    QTRY_COMPARE(m_window->size(), size);

    if (motion) {
        // A few frames, so that the preview shows a moving source and a frame rate.
        for (int frame = 0; frame < 20; ++frame) {
            showFrame(motionPattern(frame));
            QTest::qWait(60);
        }
    } else {
        showFrame(staticPattern());
    }

    QQuickItem *view = find(m_window->contentItem(), u"streamView"_s);
    QVERIFY(view);
    QTRY_COMPARE(view->property("fixtureCount").toInt(), fixtures);
    // The view has less room than the frame's 1920 pixels, so a ratio below 1 shows that the frame
    // has arrived and been scaled.
    QTRY_VERIFY(view->property("ratioX").toReal() < 1.0);
    QCOMPARE(view->property("frameSize").toSize(), kFrameSize);
    // The preview takes at least half of the window's width.
    QTRY_VERIFY(view->width() >= size.width() / 2.0);

    // The fixtures sit at their reported places scaled into the frame, once the model has told
    // the views of the reports (a few times a second).
    const QRectF content = view->property("contentRect").toRectF();
    const qreal ratio = view->property("ratioX").toReal();
    const QString firstName = fixtures == kFixtures ? u"fixture_Bar 1"_s : u"fixture_Tile 1"_s;
    QQuickItem *first = nullptr;
    // Looked up afresh at each try, because the item may not exist yet. The inner brackets mark
    // the assignment as intended.
    QTRY_VERIFY((first = find(view, firstName)));
    // With a content edge at 10 and a ratio of 0.5, the first of the dozen belongs at 10 + 150 *
    // 0.5 = 85.
    QTRY_COMPARE(first->x(), content.x() + (fixtures == kFixtures ? 150 : 17) * ratio);
    // The item is 8 frame pixels wider than the fixture's resolution: 200 + 8 = 208 for the dozen,
    // 54 + 8 = 62 for the tiles.
    QCOMPARE(first->width(), (fixtures == kFixtures ? 208 : 62) * ratio);
    if (fixtures == kFixtures) {
        QQuickItem *turned = nullptr;
        QTRY_VERIFY((turned = find(view, u"fixture_Bar 5"_s)));
        QTRY_COMPARE(turned->rotation(), 30.0);
    }

    if (fixtures == kFixtures) {
        // Every value of the current fixture's details fits its cell.
        QQuickItem *details = find(m_window->contentItem(), u"fixtureView"_s);
        QVERIFY(details);
        // Waits for the statistics to reach the view, so that the widths below are judged with the
        // long figures in place.
        QTRY_COMPARE(find(details, u"valueRoundtrip"_s)->property("text").toString(),
                     u"12.35 ± 10.50 ms"_s);
        QList<QQuickItem *> pending { details };
        int values = 0;
        while (!pending.isEmpty()) {
            QQuickItem *item = pending.takeLast();
            if (item->objectName().startsWith(u"value"_s) && item->isVisible()) {
                ++values;
                // Text sets truncated when it had to shorten what it shows. The property is
                // missing on other items and then reads as false.
                QVERIFY2(!item->property("truncated").toBool(),
                         qPrintable(item->objectName() + u": "_s
                                    + item->property("text").toString()));
            }
            pending.append(item->childItems());
        }
        // Without a minimum, a renamed or hidden set of values would pass with nothing checked.
        QVERIFY(values >= 15);
    }

    QTest::qWait(400);
    const QImage image = m_window->grabWindow();
    QVERIFY(!image.isNull());
    const QString name = QString::fromLatin1(QTest::currentDataTag());
    // Keeps the pictures of runs at different scale factors apart.
    const QString suffix = u"-scale%1"_s.arg(m_window->devicePixelRatio());
    QVERIFY(image.save(QStringLiteral(SCREENSHOT_DIRECTORY) + u"/streamview-"_s + name + suffix
                       + u".png"_s));
    // The preview alone, twice as large at scale 1, where the outlines can be made out.
    const QRectF area = view->mapRectToScene(QRectF(0, 0, view->width(), view->height()));
    // The grabbed image is in device pixels while items use logical ones. At a scale factor of 2 a
    // 1280 wide window gives 2560 pixels, so the view's rectangle is doubled before it is cut out,
    // then widened to whole pixels.
    const qreal scale = image.width() / qreal(m_window->width());
    const QImage preview = image.copy(QRectF(area.topLeft() * scale, area.size() * scale)
                                              .toAlignedRect());
    // The factor is 2 at scale 1 and 1 at scale 2, so the preview comes out about equally large
    // either way.
    QVERIFY(preview.scaled(preview.size() * (2 / m_window->devicePixelRatio()),
                           Qt::KeepAspectRatio, Qt::SmoothTransformation)
                    .save(QStringLiteral(SCREENSHOT_DIRECTORY) + u"/streamview-"_s + name + suffix
                          + u"-preview.png"_s));
}

void tst_StreamScreens::layoutDialogs_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("dark");
    QTest::addColumn<QString>("popup");
    // Sixteen rows: four popups, each at two sizes and in two palettes.
    for (const QSize size : { QSize(1280, 720), QSize(1920, 1080) }) {
        for (const bool dark : { true, false }) {
            for (const QString &popup : { u"importPreview"_s, u"editMenu"_s, u"gridDialog"_s,
                                          u"recoveryDialog"_s }) {
                QTest::newRow(qPrintable(u"%1-%2x%3-%4"_s.arg(popup).arg(size.width())
                                                 .arg(size.height())
                                                 .arg(dark ? u"dark" : u"light")))
                        << size << dark << popup;
            }
        }
    }
}

// The import preview, the Edit menu (every entry and its shortcut whole), the grid dialog and
// the recovery question over the window, for the eye.
void tst_StreamScreens::layoutDialogs()
{
    QFETCH(QSize, size);
    QFETCH(bool, dark);
    QFETCH(QString, popup);
    QObject *theme = m_engine->singletonInstance<QObject *>("Brelo.Themes", "Theme");
    QVERIFY(theme);
    theme->setProperty("dark", dark);
    m_window->setVisibility(QWindow::Windowed);
    m_window->resize(size);
    QTRY_COMPARE(m_window->size(), size);
    showFrame(staticPattern());

    // Popups are not visual items, so they are looked up in the QObject tree. The row's value is
    // the object name itself.
    QObject *dialog = m_window->findChild<QObject *>(popup);
    QVERIFY(dialog);
    // These two dialogs show what their properties hold, so sample values are set before opening
    // and no layout file has to be read.
    if (popup == u"importPreview"_s) {
        QStringList lines;
        // Forty lines, more than a short list, with growing numbers: the first moves from x 198 to
        // 910, the last from 588 to 1300.
        for (int i = 1; i <= 40; ++i)
            lines.append(u"Sim fixture %1 (0x5a530a4d006400%2): (%3, 144) 0.00\u00b0 to "
                         "(%4, 300) 90.00\u00b0"_s.arg(i)
                                 .arg(i, 2, 16, QChar(u'0'))
                                 .arg(188 + 10 * i)
                                 .arg(900 + 10 * i));
        dialog->setProperty("path", u"/home/technician/shows/winter-gala/layout-final.json"_s);
        dialog->setProperty("moving", int(lines.size()));
        dialog->setProperty("entries", 52);
        dialog->setProperty("lines", lines);
    } else if (popup == u"recoveryDialog"_s) {
        dialog->setProperty(
                "notice",
                u"The layout file /home/technician/.local/share/Brelo Systems/vendrel/layout.json "
                "could not be read (fixture 3: x is not a number). It was moved to "
                "layout.json.unreadable-20261225-061500; the 2 fixture(s) whose entries could "
                "be read keep their placements, the others start without saved placements."_s);
        dialog->setProperty("backup", QUrl::fromLocalFile(u"/tmp/layout.json.bak"_s));
        dialog->setProperty("movedAside", QUrl::fromLocalFile(u"/tmp/layout.json.aside"_s));
    }
    QVERIFY(QMetaObject::invokeMethod(dialog, "open"));
    // opened turns true only after the opening transition, so the picture does not catch the popup
    // halfway.
    QTRY_VERIFY(dialog->property("opened").toBool());

    if (popup == u"editMenu"_s) {
        const qreal menuWidth = dialog->property("width").toReal();
        const int count = dialog->property("count").toInt();
        // Guards the loop below, which would pass on an empty menu.
        QVERIFY(count > 10);
        for (int i = 0; i < count; ++i) {
            QQuickItem *entry = nullptr;
            QVERIFY(QMetaObject::invokeMethod(dialog, "itemAt", Q_RETURN_ARG(QQuickItem *, entry),
                                              Q_ARG(int, i)));
            QVERIFY(entry);
            // The implicit width is what the entry needs for its text and shortcut; if it is more
            // than the menu's width, something is cut.
            QVERIFY2(entry->implicitWidth() <= menuWidth,
                     qPrintable(u"%1: %2 > %3"_s.arg(entry->property("text").toString())
                                        .arg(entry->implicitWidth())
                                        .arg(menuWidth)));
        }
    }

    QTest::qWait(400);
    const QImage image = m_window->grabWindow();
    QVERIFY(!image.isNull());
    QVERIFY(image.save(QStringLiteral(SCREENSHOT_DIRECTORY) + u"/layout-"_s
                       + QString::fromLatin1(QTest::currentDataTag())
                       + u"-scale%1.png"_s.arg(m_window->devicePixelRatio())));
    // Later rows open this popup again or another over the same window, so it has to be gone
    // before the next one starts.
    QVERIFY(QMetaObject::invokeMethod(dialog, "close"));
    QTRY_VERIFY(!dialog->property("visible").toBool());
}

QTEST_MAIN(tst_StreamScreens)

#include "tst_streamscreens.moc"
