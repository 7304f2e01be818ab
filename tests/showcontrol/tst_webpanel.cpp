/*
 * Tests the panel from both ends: clicks in the page must arrive as commands at the CommandProbe,
 * and events published by the LibraryStandIn must show in the page. Server, browser and page are
 * built once in initTestCase and shared, so the two interaction tests put the output back to its
 * defaults when they finish. Changes cross process borders, so the checks poll with a time limit
 * instead of comparing once. The last test fills the page, saves a picture per screen size and
 * looks for texts that do not fit.
 */
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTest>

#include <memory>

#include <support/testnetwork.h>

#include "devtools.h"
#include "showcontrolprobe.h"
#include "showcontrolstack.h"

using namespace Qt::StringLiterals;
using namespace MessageCatalog;
using TestSupport::TestInterface;
using TestSupport::TestNetwork;

// The web panel in a real browser: headless Chromium, driven through its DevTools protocol,
// against the show control's server. Both run in a network namespace of their own, where the
// loopback interface is all there is, so the browser reaches nothing else.

namespace {

// The page selectors below spell this id out as 0x00a1b2c3d4e5f601, so both must change together.
// Fixtures made from it count upwards, to ...f606 for the sixth.
constexpr quint64 kWall = 0x00a1b2c3d4e5f601ULL;

// A screen size in CSS pixels. The name also becomes part of the picture's file name.
struct Viewport
{
    const char *name;
    int width;
    int height;
    bool mobile;
};

constexpr Viewport kPhone { "phone", 390, 844, true };
constexpr Viewport kTablet { "tablet", 1024, 768, true };

// The texts of the page that do not fit their boxes, as "tag.class: text".
constexpr auto kOverflowingTexts = R"(
    [...document.querySelectorAll("body *")]
        .filter((e) => e.offsetParent !== null && e.childElementCount === 0
                && e.textContent.trim() !== ""
                && (e.scrollWidth > e.clientWidth + 1 || e.scrollHeight > e.clientHeight + 1)
                && getComputedStyle(e).display !== "inline")
        .map((e) => `${e.tagName.toLowerCase()}.${e.className}: ${e.textContent.trim()}`)
)";

} // namespace

class tst_WebPanel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void pressingBlackoutSendsTheCommand();
    void busEventShowsOnThePage();
    void screenshots_data();
    void screenshots();

private:
    bool setViewport(const Viewport &viewport);
    void fillTheShow();

    std::unique_ptr<TestNetwork> m_network;
    std::unique_ptr<ShowControlStack> m_stack;
    std::unique_ptr<LibraryStandIn> m_library;
    std::unique_ptr<CommandProbe> m_probe;
    std::unique_ptr<HeadlessBrowser> m_browser;
    std::unique_ptr<DevTools> m_devTools;
};

void tst_WebPanel::initTestCase()
{
    // An empty reason means the browser can be used. Skipping here skips the whole test class, not
    // just this function.
    if (const QString reason = HeadlessBrowser::unavailableReason(); !reason.isEmpty())
        QSKIP(qPrintable(reason));
    TEZ_REQUIRE_TEST_NETWORK();
    m_network = std::make_unique<TestNetwork>();
    QVERIFY2(m_network->build({ TestInterface { u"panel"_s, u"eth0"_s, u"198.18.71.1/24"_s, {},
                                                u"lan0"_s } }),
             qPrintable(m_network->errorString()));
    // A socket belongs to the network namespace it was opened in, so this must come before the
    // server starts. Otherwise the browser, started in "panel", would look for it on a different
    // loopback.
    QVERIFY(m_network->enter(u"panel"_s));

    m_stack = std::make_unique<ShowControlStack>();
    QVERIFY(m_stack->listening);
    m_library = std::make_unique<LibraryStandIn>();
    m_probe = std::make_unique<CommandProbe>();
    m_browser = std::make_unique<HeadlessBrowser>();
    // The address uses the port the server really has, so the stack must already be listening.
    QVERIFY2(m_browser->start(*m_network, u"panel"_s,
                              QUrl(u"http://127.0.0.1:%1/"_s.arg(m_stack->http.port())),
                              QSize(390, 844)),
             qPrintable(m_browser->errorString()));
    m_devTools = std::make_unique<DevTools>();
    QVERIFY2(m_devTools->attach(m_browser->endpoint()), qPrintable(m_devTools->errorString()));
    QVERIFY(setViewport(kPhone));
    // A click before the page has its connection could be lost, so no test starts until the page
    // reports it. Dataset values are strings, hence "true" in quotes and not a boolean.
    QTRY_COMPARE_WITH_TIMEOUT(m_devTools->evaluate(u"document.body.dataset.connected"_s),
                              QJsonValue(u"true"_s), 15000);
}

void tst_WebPanel::cleanupTestCase()
{
    // Taken down in reverse order of creation, so nothing outlives what it talks to: DevTools
    // before the browser, the browser before the server. reset() on an empty pointer does nothing,
    // so this also works when the setup stopped early.
    m_devTools.reset();
    m_browser.reset();
    m_probe.reset();
    m_library.reset();
    m_stack.reset();
}

bool tst_WebPanel::setViewport(const Viewport &viewport)
{
    // The scale factor of 2 draws two device pixels per CSS pixel, so the phone's width of 390
    // gives 780 pixels, while the page layout still sees 390. The result is false if the call
    // brought no answer.
    return m_devTools
            ->call(u"Emulation.setDeviceMetricsOverride"_s,
                   { { u"width"_s, viewport.width },
                     { u"height"_s, viewport.height },
                     { u"deviceScaleFactor"_s, 2 },
                     { u"mobile"_s, viewport.mobile } })
            .has_value();
}

void tst_WebPanel::pressingBlackoutSendsTheCommand()
{
    m_probe->clear();
    QCOMPARE(m_devTools->evaluate(u"document.getElementById('blackout').ariaPressed"_s),
             QJsonValue(u"false"_s));
    QVERIFY2(m_devTools->click(u"#blackout"_s), qPrintable(m_devTools->errorString()));
    // The text reads as the wanted value, then the fade: 1 with no fade.
    QTRY_COMPARE(m_probe->text(), u"output blackout=1/0s"_s);
    // The button shows what the controller reports, not the press.
    QCOMPARE(m_devTools->evaluate(u"document.getElementById('blackout').ariaPressed"_s),
             QJsonValue(u"false"_s));

    // The library answers as it would.
    MessagePayload<Event::Output> output;
    output.blackout = true;
    output.blackoutLevel = 1.0;
    m_library->publishOutput(output);
    QTRY_COMPARE_WITH_TIMEOUT(
            m_devTools->evaluate(u"document.getElementById('blackout').ariaPressed"_s),
            QJsonValue(u"true"_s), 1000);

    // With a fade chosen, the next press lifts it over that time.
    QVERIFY(m_devTools->click(u"#fades [data-fade='5']"_s));
    // Cleared after the fade was chosen, so the probe holds only what the blackout press sends.
    m_probe->clear();
    QVERIFY(m_devTools->click(u"#blackout"_s));
    // The page shows blackout as on, so the press asks for 0, and the chosen fade makes it 5 s.
    QTRY_COMPARE(m_probe->text(), u"output blackout=0/5s"_s);
    m_library->publishOutput({});
    QTRY_COMPARE_WITH_TIMEOUT(
            m_devTools->evaluate(u"document.getElementById('blackout').ariaPressed"_s),
            QJsonValue(u"false"_s), 1000);
    // The page keeps the chosen fade, and later tests use the same page.
    QVERIFY(m_devTools->click(u"#fades [data-fade='0']"_s));
}

void tst_WebPanel::busEventShowsOnThePage()
{
    MessagePayload<Event::Output> output;
    output.intensity = 0.4;
    output.freeze = true;
    output.test = u"grid"_s;
    // Intensity, freeze and pattern travel in one event. Once the page shows 40 % for 0.4, the
    // other two are compared without waiting, which relies on the page applying an event as a
    // whole.
    m_library->publishOutput(output);
    QTRY_COMPARE_WITH_TIMEOUT(
            m_devTools->evaluate(u"document.getElementById('intensity-value').textContent"_s),
            QJsonValue(u"40 %"_s), 1000);
    QCOMPARE(m_devTools->evaluate(u"document.querySelector('[data-pattern=grid]').ariaChecked"_s),
             QJsonValue(u"true"_s));
    QCOMPARE(m_devTools->evaluate(u"document.getElementById('freeze').ariaPressed"_s),
             QJsonValue(u"true"_s));

    // Until the item exists the selector finds null. The ?. in the script then gives undefined
    // instead of an error, and the polling goes on.
    m_library->addFixture(kWall, u"Wall left"_s, u"10.0.0.100"_s);
    QTRY_COMPARE_WITH_TIMEOUT(
            m_devTools->evaluate(
                    u"document.querySelector('#fixtures [data-id=\"0x00a1b2c3d4e5f601\"]')"
                    "?.dataset.online"_s),
            QJsonValue(u"true"_s), 1000);
    // Identify from the page.
    m_probe->clear();
    // The selector goes through the item's data-id, so the command must name this fixture and not
    // just any in the list.
    QVERIFY(m_devTools->click(u"#fixtures [data-id=\"0x00a1b2c3d4e5f601\"] button"_s));
    QTRY_COMPARE(m_probe->text(), u"fixture 0x00a1b2c3d4e5f601 identify=5"_s);
    m_library->publishOutput({});
}

// Runs once per screen size on the same page. The ids are the same each time, so a second run
// updates the six items instead of adding more.
void tst_WebPanel::fillTheShow()
{
    Message<Event::PeerController> peers;
    peers.payload.stateName = u"Master"_s;
    peers.payload.ownId = 0x1a2b3c4d;
    // The same as ownId, which makes this controller the master.
    peers.payload.masterId = 0x1a2b3c4d;
    peers.payload.peers = { PeerState { 0x5e6f7a8b, u"10.0.0.2"_s, u"foh-backup"_s } };
    m_library->publish(peers);
    Message<Event::NetworkState> network;
    network.payload.interfaceName = u"eth1"_s;
    network.payload.stateText = u"eth1: connected"_s;
    m_library->publish(network);
    Message<Event::VideoInput> input;
    input.payload.primarySource = u"MEDIA-SERVER (Program)"_s;
    input.payload.secondarySource = u"File: standby.mkv"_s;
    m_library->publish(input);
    Message<Event::VideoState> video;
    video.payload.primaryState = MessagePayload<Event::VideoState>::Live;
    video.payload.secondaryState = MessagePayload<Event::VideoState>::Live;
    video.payload.framesPerSecond = 50.0;
    m_library->publish(video);
    const QStringList names { u"Wall left"_s, u"Wall centre"_s, u"Wall right"_s,
                              u"Floor strip 1"_s, u"Floor strip 2"_s, u"Truss front"_s };
    // The first id is kWall itself, which an earlier test may have added already. It is updated,
    // so the list still ends at six.
    for (int i = 0; i < names.size(); ++i)
        m_library->addFixture(kWall + quint64(i), names.at(i),
                              u"10.0.0.%1"_s.arg(100 + i));
    // The sixth fixture goes offline but stays listed, so the pictures show that look too.
    m_library->removeFixture(kWall + 5);
    MessagePayload<Event::Output> output;
    output.intensity = 0.85;
    output.test = u"off"_s;
    // One fixture for each kind of override: a test pattern, muted, and identify with 3 s left.
    output.fixtures = { FixtureOverride { qint64(kWall + 1), u"red"_s, false, 0 },
                        FixtureOverride { qint64(kWall + 2), QString(), true, 0 },
                        FixtureOverride { qint64(kWall + 3), QString(), false, 3000 } };
    m_library->publishOutput(output);
}

void tst_WebPanel::screenshots_data()
{
    QTest::addColumn<int>("viewport");
    QTest::newRow("phone") << 0;
    QTest::newRow("tablet") << 1;
}

void tst_WebPanel::screenshots()
{
    QFETCH(int, viewport);
    // The data row is an index: 0 is the phone, any other value the tablet.
    const Viewport &size = viewport == 0 ? kPhone : kTablet;
    fillTheShow();
    QVERIFY(setViewport(size));
    QTRY_COMPARE_WITH_TIMEOUT(
            m_devTools->evaluate(u"document.querySelectorAll('#fixtures .item').length"_s),
                              QJsonValue(6), 2000);

    // The whole page from its top, below the fold too.
    m_devTools->evaluate(u"window.scrollTo(0, 0)"_s);
    // Asked for after the viewport was set and the items arrived, as both change the page height.
    // The size is in CSS pixels, the unit the clip below expects.
    const std::optional<QJsonObject> metrics = m_devTools->call(u"Page.getLayoutMetrics"_s);
    QVERIFY(metrics);
    const QJsonObject content = metrics->value(u"cssContentSize"_s).toObject();
    // Without captureBeyondViewport the picture would end at the screen's lower edge, even though
    // the clip covers the whole content.
    const std::optional<QJsonObject> shot = m_devTools->call(
            u"Page.captureScreenshot"_s,
            { { u"format"_s, u"png"_s },
              { u"captureBeyondViewport"_s, true },
              { u"clip"_s,
                QJsonObject { { u"x"_s, 0 }, { u"y"_s, 0 },
                              { u"width"_s, content.value(u"width"_s).toDouble() },
                              { u"height"_s, content.value(u"height"_s).toDouble() },
                              { u"scale"_s, 1 } } } });
    QVERIFY2(shot, qPrintable(m_devTools->errorString()));
    const QByteArray png = QByteArray::fromBase64(shot->value(u"data"_s).toString().toLatin1());
    // If the answer has no data, the array is empty and the test stops here, before a file is
    // written. The escape ends at 0x89, since P is not a hex digit.
    QVERIFY(png.startsWith("\x89PNG"));
    QVERIFY(QDir().mkpath(QStringLiteral(SCREENSHOT_DIRECTORY)));
    // Gives panel-phone.png and panel-tablet.png. A picture from an earlier run is overwritten.
    QFile file(QStringLiteral(SCREENSHOT_DIRECTORY) + u"/panel-"_s
               + QString::fromLatin1(size.name) + u".png"_s);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(png), png.size());
    file.close();

    // Comes after the picture is saved, so a failure can be looked at. Only visible elements with
    // text and no children count, with one pixel of tolerance: in a box 100 wide, text of 101
    // passes and 102 is reported. Inline elements are left out because their client size is 0.
    const QJsonValue overflowing = m_devTools->evaluate(QString::fromLatin1(kOverflowingTexts));
    // A failed script would not give an array, and toArray() would turn that into an empty one,
    // which would pass as "nothing overflows".
    QVERIFY(overflowing.isArray());
    QVERIFY2(overflowing.toArray().isEmpty(),
             qPrintable(overflowing.toVariant().toStringList().join(u"; "_s)));
}

QTEST_GUILESS_MAIN(tst_WebPanel)
#include "tst_webpanel.moc"
