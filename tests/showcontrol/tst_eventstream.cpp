#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWebSocket>

#include <memory>

#include "app/showcontrol/eventstream.h"
#include "showcontrolclients.h"
#include "showcontrolprobe.h"
#include "showcontrolstack.h"

using namespace Qt::StringLiterals;

namespace {

constexpr quint64 kFixture = 0x0011223344556677ULL;

// A panel's end of the event stream: every message as it arrives, with its arrival time.
class Listener : public QObject
{
public:
    explicit Listener(quint16 port, const QByteArray &origin = {})
    {
        // The handler is connected before the socket opens, so the opening state message cannot be
        // missed.
        connect(&socket, &QWebSocket::textMessageReceived, this, [this](const QString &text) {
            messages.append(QJsonDocument::fromJson(text.toUtf8()).object());
            arrivals.append(clock.elapsed());
        });
        // Without an origin the header is left out altogether; passing one imitates a web page
        // served from elsewhere.
        QNetworkRequest request(QUrl(u"ws://127.0.0.1:%1/api/v1/events"_s.arg(port)));
        if (!origin.isEmpty())
            request.setRawHeader("Origin", origin);
        clock.start();
        socket.open(request);
    }

    QWebSocket socket;
    QList<QJsonObject> messages;
    QList<qint64> arrivals; // ms since the listener was made
    QElapsedTimer clock;
};

} // namespace

class tst_EventStream : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void wholeStateOnConnect();
    void changeArrivesPromptly_data();
    void changeArrivesPromptly();
    void changesAreCoalescedToTenASecond();
    void refusedAndForeignClientsAreTurnedAway();

private:
    std::unique_ptr<ShowControlStack> m_stack;
    std::unique_ptr<LibraryStandIn> m_library;
};

// A new stack and library for each test, so that clients, policy and fixtures do not carry over.
void tst_EventStream::init()
{
    m_stack = std::make_unique<ShowControlStack>();
    QVERIFY(m_stack->listening);
    m_library = std::make_unique<LibraryStandIn>();
    m_library->addFixture(kFixture, u"Wall"_s, u"10.0.0.100"_s);
}

// Taken down in the reverse order of init().
void tst_EventStream::cleanup()
{
    m_library.reset();
    m_stack.reset();
}

void tst_EventStream::wholeStateOnConnect()
{
    Listener panel(m_stack->http.port());
    // Waiting for the first message also proves that the connection was accepted; nothing has been
    // published to the client on purpose before it.
    QTRY_COMPARE(panel.messages.size(), 1);
    const QJsonObject first = panel.messages.constFirst();
    QCOMPARE(first.value(u"type"_s), QJsonValue(u"state"_s));
    QCOMPARE(first.value(u"output"_s).toObject().value(u"test"_s), QJsonValue(u"off"_s));
    QCOMPARE(first.value(u"fixtures"_s).toArray().at(0).toObject().value(u"name"_s),
             QJsonValue(u"Wall"_s));
    QCOMPARE(m_stack->http.events()->clientCount(), 1);
}

void tst_EventStream::changeArrivesPromptly_data()
{
    QTest::addColumn<QString>("what");
    QTest::newRow("output") << u"output"_s;
    QTest::newRow("fixture goes") << u"fixture"_s;
    QTest::newRow("failover") << u"sources"_s;
    QTest::newRow("command from elsewhere, answered by the library") << u"http"_s;
}

void tst_EventStream::changeArrivesPromptly()
{
    // The value names the change to make and, in two of the rows, also the section expected in the
    // update; the other branches set the section themselves.
    QFETCH(QString, what);
    Listener panel(m_stack->http.port());
    QTRY_COMPARE(panel.messages.size(), 1);

    // Read from the panel's own clock, so that it can be subtracted from the arrival times below.
    const qint64 changedAt = panel.clock.elapsed();
    QString section = what;
    if (what == u"output"_s) {
        MessagePayload<MessageCatalog::Event::Output> output;
        output.freeze = true;
        m_library->publishOutput(output);
    } else if (what == u"fixture"_s) {
        m_library->removeFixture(kFixture);
        section = u"fixtures"_s;
    } else if (what == u"sources"_s) {
        m_library->publishPrimaryOnAir(false);
    } else {
        // A remote command changes nothing by itself: the library's report does.
        CommandProbe probe;
        // The probe then shows the command that went out for this request; the output report that
        // follows is published by hand, as the library would do.
        QCOMPARE(httpRequest(m_stack->http.port(), "PUT", "/api/v1/output",
                             R"({"freeze": true})")
                         .status,
                 200);
        QCOMPARE(probe.text(), u"output freeze=1"_s);
        MessagePayload<MessageCatalog::Event::Output> output;
        output.freeze = true;
        m_library->publishOutput(output);
        section = u"output"_s;
    }
    QTRY_COMPARE(panel.messages.size(), 2);
    const QJsonObject update = panel.messages.at(1);
    QCOMPARE(update.value(u"type"_s), QJsonValue(u"update"_s));
    // The update must hold the changed section next to its type, which makes the two keys counted
    // below.
    QVERIFY2(update.contains(section), QJsonDocument(update).toJson().constData());
    // Only what changed travels.
    QCOMPARE(update.size(), 2);
    // Sent by the next coalescing turn (100 ms), not by a later state publication; the bound
    // leaves room for a loaded machine, the latency itself is a benchmark's to show.
    QVERIFY2(panel.arrivals.at(1) - changedAt <= 1000,
             qPrintable(u"after %1 ms"_s.arg(panel.arrivals.at(1) - changedAt)));
}

void tst_EventStream::changesAreCoalescedToTenASecond()
{
    Listener panel(m_stack->http.port());
    QTRY_COMPARE(panel.messages.size(), 1);

    // A fade reported every 5 ms for a second and a half.
    int step = 0;
    QTimer fade;
    fade.setTimerType(Qt::PreciseTimer);
    QElapsedTimer window;
    connect(&fade, &QTimer::timeout, this, [&] {
        MessagePayload<MessageCatalog::Event::Output> output;
        // Each tick reports a new level, 0.999, 0.998 and so on, so every report is a real change.
        output.intensityLevel = 1.0 - ++step / 1000.0;
        m_library->publishOutput(output);
        if (window.elapsed() >= 1500)
            fade.stop();
    });
    window.start();
    fade.start(5);
    QTRY_VERIFY_WITH_TIMEOUT(!fade.isActive(), 10000);
    const qint64 lasted = window.elapsed();
    // The same expression with the final step gives the last level reported. Waiting for it shows
    // that merging drops values in between but not the last one.
    QTRY_COMPARE(panel.messages.constLast().value(u"output"_s).toObject().value(
                         u"intensityLevel"_s),
                 QJsonValue(1.0 - step / 1000.0));

    // The opening state message is not an update.
    const qsizetype updates = panel.messages.size() - 1;
    // At most one every 100 ms, however fast the changes come.
    QVERIFY2(updates <= lasted / 100 + 2,
             qPrintable(u"%1 updates in %2 ms"_s.arg(updates).arg(lasted)));
    // The lower bound catches a stream that holds everything back until the fade ends. For a fade
    // of 1500 ms between 5 and 17 updates pass.
    QVERIFY2(updates >= 5, qPrintable(u"%1 updates in %2 ms"_s.arg(updates).arg(lasted)));
}

void tst_EventStream::refusedAndForeignClientsAreTurnedAway()
{
    // The access list is still empty here, so the refusal can come only from the foreign origin.
    Listener foreign(m_stack->http.port(), "http://evil.example");
    // The handshake needs the event loop, which runs in the wait below, so a spy attached after
    // open() still sees the error.
    QSignalSpy foreignError(&foreign.socket, &QWebSocket::errorOccurred);
    QTRY_VERIFY(!foreignError.isEmpty());

    // Loopback is outside this range, so the next client is refused by address, although it sends
    // no origin.
    m_stack->policy.setList(*AccessList::parse({ u"192.0.2.0/24"_s }));
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(u"^refused HTTP request from 127.0.0.1 "_s));
    Listener refused(m_stack->http.port());
    QSignalSpy refusedError(&refused.socket, &QWebSocket::errorOccurred);
    QTRY_VERIFY(!refusedError.isEmpty());
    QVERIFY(refused.messages.isEmpty());
    QVERIFY(foreign.messages.isEmpty());
    QCOMPARE(m_stack->http.events()->clientCount(), 0);
}

QTEST_GUILESS_MAIN(tst_EventStream)
#include "tst_eventstream.moc"
