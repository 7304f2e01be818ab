#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>

#include <memory>

#include "app/showcontrol/requestbody.h"
#include "showcontrolclients.h"
#include "showcontrolprobe.h"
#include "showcontrolstack.h"

using namespace Qt::StringLiterals;

namespace {

constexpr quint64 kFixture = 0x0011223344556677ULL;
// Added and then removed in init(), so the server knows this fixture but counts it as offline.
constexpr quint64 kGone = 0x00000000000000aaULL;

// The value at a dotted path of a JSON object body, as compact JSON text: "output.blackout"
// gives "true".
QString field(const QByteArray &body, const QString &path)
{
    // Each step of the path goes one object deeper: "output.blackout" takes "output" from the body
    // and then "blackout" from that.
    QJsonValue value = QJsonDocument::fromJson(body).object();
    for (const QString &key : path.split(u'.'))
        value = value.toObject().value(key);
    // A QJsonDocument holds only an array or an object at its top, so the value is wrapped in an
    // array and the two brackets are cut off again: [true] becomes true. Strings keep their quotes
    // and escapes, which is why the expected texts below carry them.
    return QString::fromUtf8(QJsonDocument(QJsonArray { value }).toJson(QJsonDocument::Compact))
            .chopped(1)
            .sliced(1);
}

} // namespace

class tst_ShowControlHttpServer : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void request_data();
    void request();
    void stateHasEverySection();
    void answersWithTheStateAsItWillBe();
    void refusedHostGets403AndChangesNothing();
    void panelIsServedWithItsPolicy_data();
    void panelIsServedWithItsPolicy();
    void connectionsAreBounded();
    void settingsRoute_data();
    void settingsRoute();

private:
    // Asked of the current stack each time, since init() replaces it for every row.
    quint16 port() const { return m_stack->http.port(); }

    std::unique_ptr<ShowControlStack> m_stack;
    std::unique_ptr<LibraryStandIn> m_library;
    std::unique_ptr<CommandProbe> m_probe;
};

void tst_ShowControlHttpServer::init()
{
    m_stack = std::make_unique<ShowControlStack>();
    // Without a listener every request would fail for the same reason, so the run stops here
    // instead.
    QVERIFY(m_stack->listening);
    // The stack is already up when the fixtures are announced.
    m_library = std::make_unique<LibraryStandIn>();
    m_library->addFixture(kFixture, u"Wall"_s, u"10.0.0.100"_s);
    m_library->addFixture(kGone, u"Gone"_s, u"10.0.0.101"_s);
    m_library->removeFixture(kGone);
    // Made last, so it holds only the commands caused by the test itself.
    m_probe = std::make_unique<CommandProbe>();
}

void tst_ShowControlHttpServer::cleanup()
{
    // Taken down in the reverse of the order in init().
    m_probe.reset();
    m_library.reset();
    m_stack.reset();
}

void tst_ShowControlHttpServer::request_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArrayList>("headers");
    QTest::addColumn<int>("status");
    // The exact text of all commands sent; empty means that none may be sent.
    QTest::addColumn<QString>("commands");
    QTest::addColumn<QString>("answer"); // "path=json" in the answer, or empty

    const QByteArray output = "/api/v1/output";
    const QByteArray fixture = "/api/v1/fixtures/0x0011223344556677";
    const QByteArray identify = fixture + "/identify";
    const QByteArrayList none;

    // Without a fade the change is immediate, written as /0s in the command.
    QTest::newRow("blackout") << "PUT"_ba << output << R"({"blackout": true})"_ba << none << 200
                              << u"output blackout=1/0s"_s << u"blackout=true"_s;
    QTest::newRow("blackout with fade")
            << "PUT"_ba << output << R"({"blackout": true, "fade": 3})"_ba << none << 200
            << u"output blackout=1/3s"_s << u"blackoutFade=3"_s;
    // The fade belongs to whichever value comes with it, here the intensity instead of the
    // blackout.
    QTest::newRow("intensity with fade")
            << "PUT"_ba << output << R"({"intensity": 0.4, "fade": 1})"_ba << none << 200
            << u"output intensity=0.4/1s"_s << u"intensity=0.4"_s;
    // Two fields of one request travel in one command, not in two.
    QTest::newRow("freeze and test pattern")
            << "PUT"_ba << output << R"({"freeze": true, "test": "grid"})"_ba << none << 200
            << u"output freeze=1 test=grid"_s << u"test=\"grid\""_s;
    // An empty object is a valid request that changes nothing: no command goes out and the answer
    // is the current state. The settings route refuses the same body.
    QTest::newRow("nothing to change") << "PUT"_ba << output << "{}"_ba << none << 200
                                       << QString() << u"blackout=false"_s;
    // Types are not converted: 1 does not count as true. The message quotes the field name, and
    // since field() returns JSON text those inner quotes stay escaped.
    QTest::newRow("blackout as a number") << "PUT"_ba << output << R"({"blackout": 1})"_ba
                                          << none << 400 << QString()
                                          << u"error=\"\\\"blackout\\\" must be true or false\""_s;
    // Values outside 0 to 1 are refused, not clamped, so 1.2 does not turn into full intensity.
    QTest::newRow("intensity above 1") << "PUT"_ba << output << R"({"intensity": 1.2})"_ba
                                       << none << 400 << QString() << QString();
    QTest::newRow("intensity below 0") << "PUT"_ba << output << R"({"intensity": -0.1})"_ba
                                       << none << 400 << QString() << QString();
    QTest::newRow("intensity as text") << "PUT"_ba << output << R"({"intensity": "0.5"})"_ba
                                       << none << 400 << QString() << QString();
    QTest::newRow("unknown test pattern") << "PUT"_ba << output << R"({"test": "plaid"})"_ba
                                          << none << 400 << QString() << QString();
    // A fade with nothing to fade is an error, not a request that is quietly ignored.
    QTest::newRow("fade alone") << "PUT"_ba << output << R"({"fade": 2})"_ba << none << 400
                                << QString() << QString();
    // The blackout is valid by itself, but the bad fade stops it too.
    QTest::newRow("fade too long") << "PUT"_ba << output
                                   << R"({"blackout": true, "fade": 601})"_ba << none << 400
                                   << QString() << QString();
    // Fields are all accepted or all refused: the valid blackout must not be sent on its own.
    QTest::newRow("unknown field spoils the rest")
            << "PUT"_ba << output << R"({"blackout": true, "colour": "red"})"_ba << none << 400
            << QString() << u"error=\"unknown field \\\"colour\\\"\""_s;
    QTest::newRow("not JSON") << "PUT"_ba << output << "blackout=true"_ba << none << 400
                              << QString() << QString();
    // The closing brace is missing, so what could be read up to there must not be acted on.
    QTest::newRow("cut short") << "PUT"_ba << output << R"({"blackout": true)"_ba << none << 400
                               << QString() << QString();
    // Valid JSON, but the body has to be an object.
    QTest::newRow("array") << "PUT"_ba << output << "[true]"_ba << none << 400 << QString()
                           << QString();
    // The output route needs a body, unlike identify and switch, which take an empty one as their
    // default.
    QTest::newRow("empty body") << "PUT"_ba << output << QByteArray() << none << 400 << QString()
                                << QString();
    // The text around the filler adds 10 bytes in front and 2 behind, so the body is 12 bytes over
    // the limit. That is answered with 413, before the unknown pattern name could earn a 400.
    QTest::newRow("body over the cap")
            << "PUT"_ba << output
            << R"({"test": ")"_ba + QByteArray(RequestBody::kMaximumSize, 'x') + "\"}" << none
            << 413 << QString() << QString();
    // A known path with the wrong method gives 405; a path that does not exist gives 404.
    QTest::newRow("output by GET") << "GET"_ba << output << QByteArray() << none << 405
                                   << QString() << QString();
    // The body is the one accepted in the first row, so the Origin header alone makes the
    // difference. Browsers add it to such requests from foreign pages, which could otherwise black
    // out the show from any open tab.
    QTest::newRow("from another site's page")
            << "PUT"_ba << output << R"({"blackout": true})"_ba
            << QByteArrayList { "Origin: http://evil.example" } << 403 << QString() << QString();
    // Browsers send "null" for pages without a usable origin, such as sandboxed frames. It must
    // not be taken for a missing header.
    QTest::newRow("from a page with no origin")
            << "PUT"_ba << output << R"({"blackout": true})"_ba
            << QByteArrayList { "Origin: null" } << 403 << QString() << QString();

    QTest::newRow("fixture test and mute")
            << "PUT"_ba << fixture << R"({"test": "red", "muted": true})"_ba << none << 200
            << u"fixture 0x0011223344556677 test=red muted=1"_s << u"muted=true"_s;
    // The 0x is optional in the path, but the command and the answer carry the full form.
    QTest::newRow("fixture id without 0x")
            << "PUT"_ba << "/api/v1/fixtures/0011223344556677"_ba << R"({"muted": false})"_ba
            << none << 200 << u"fixture 0x0011223344556677 muted=0"_s
            << u"id=\"0x0011223344556677\""_s;
    QTest::newRow("fixture mute as text") << "PUT"_ba << fixture << R"({"muted": "yes"})"_ba
                                          << none << 400 << QString() << QString();
    // Identify has a route of its own and is not a field of the fixture.
    QTest::newRow("fixture unknown field") << "PUT"_ba << fixture << R"({"identify": 5})"_ba
                                           << none << 400 << QString() << QString();
    QTest::newRow("fixture never seen")
            << "PUT"_ba << "/api/v1/fixtures/0x00000000000000bb"_ba << R"({"muted": true})"_ba
            << none << 404 << QString() << u"error=\"unknown fixture\""_s;
    // This fixture is still listed in the state, but a command could not reach it, so it is
    // answered like one never seen.
    QTest::newRow("fixture gone offline")
            << "PUT"_ba << "/api/v1/fixtures/0x00000000000000aa"_ba << R"({"muted": true})"_ba
            << none << 404 << QString() << QString();
    // The id is part of the path, so a malformed one is a path that leads nowhere: 404, not 400.
    QTest::newRow("fixture id malformed") << "PUT"_ba << "/api/v1/fixtures/wall"_ba
                                          << R"({"muted": true})"_ba << none << 404 << QString()
                                          << QString();
    QTest::newRow("fixture by GET") << "GET"_ba << fixture << QByteArray() << none << 405
                                    << QString() << QString();
    QTest::newRow("identify for 3 s") << "POST"_ba << identify << R"({"seconds": 3})"_ba << none
                                      << 200 << u"fixture 0x0011223344556677 identify=3"_s
                                      << u"identifyRemaining=3"_s;
    // An empty body means the default of 5 seconds.
    QTest::newRow("identify, default seconds")
            << "POST"_ba << identify << QByteArray() << none << 200
            << u"fixture 0x0011223344556677 identify=5"_s << u"identify=true"_s;
    // Zero seconds from the client becomes -1 in the command, which stops a running identify.
    QTest::newRow("identify 0 stops it") << "POST"_ba << identify << R"({"seconds": 0})"_ba
                                         << none << 200
                                         << u"fixture 0x0011223344556677 identify=-1"_s
                                         << u"identify=false"_s;
    // The -1 used inside the command is not open to clients; they stop with 0.
    QTest::newRow("identify negative") << "POST"_ba << identify << R"({"seconds": -1})"_ba
                                       << none << 400 << QString() << QString();
    QTest::newRow("identify an unknown fixture")
            << "POST"_ba << "/api/v1/fixtures/0x00000000000000bb/identify"_ba << QByteArray()
            << none << 404 << QString() << QString();
    QTest::newRow("unknown fixture action") << "POST"_ba << fixture + "/blink" << QByteArray()
                                            << none << 404 << QString() << QString();

    // With no source named it changes to the other one, so sending it twice would switch back.
    QTest::newRow("switch") << "POST"_ba << "/api/v1/source/switch"_ba << QByteArray() << none
                            << 200 << u"failover"_s << u"onAir=\"secondary\""_s;
    // A named source is a target: when it is already on air nothing is sent, so repeating the
    // request does no harm.
    QTest::newRow("switch to the primary already on air")
            << "POST"_ba << "/api/v1/source/switch"_ba << R"({"source": "primary"})"_ba << none
            << 200 << QString() << u"onAir=\"primary\""_s;
    QTest::newRow("switch to an unknown source")
            << "POST"_ba << "/api/v1/source/switch"_ba << R"({"source": "third"})"_ba << none
            << 400 << QString() << QString();
    QTest::newRow("state by PUT") << "PUT"_ba << "/api/v1/state"_ba << "{}"_ba << none << 405
                                  << QString() << QString();
    // The path exists but serves only upgraded connections, so a plain GET is told so with 426.
    QTest::newRow("events without upgrade") << "GET"_ba << "/api/v1/events"_ba << QByteArray()
                                            << none << 426 << QString() << QString();
    QTest::newRow("unknown route") << "GET"_ba << "/api/v2/state"_ba << QByteArray() << none
                                   << 404 << QString() << u"error=\"not found\""_s;
    QTest::newRow("unknown page") << "GET"_ba << "/admin"_ba << QByteArray() << none << 404
                                  << QString() << QString();
}

void tst_ShowControlHttpServer::request()
{
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, body);
    QFETCH(QByteArrayList, headers);
    QFETCH(int, status);
    QFETCH(QString, commands);
    QFETCH(QString, answer);

    const HttpReply reply = httpRequest(port(), method, path, body, headers);
    QCOMPARE(reply.status, status);
    // Checked as soon as the reply is in, so the commands must have gone out before the server
    // answered.
    QCOMPARE(m_probe->text(), commands);
    if (status >= 400 && status != 413)
        QVERIFY2(!field(reply.body, u"error"_s).isEmpty(), reply.body.constData());
    // HTTP requires a 405 to name the permitted methods in Allow. The helper's header names are
    // looked up in lower case.
    if (status == 405)
        QVERIFY(!reply.headers.value("allow").isEmpty());
    if (!answer.isEmpty()) {
        // Split at the first equals sign: blackoutFade=3 checks that "blackoutFade" is 3, and any
        // later equals sign belongs to the value.
        const qsizetype equals = answer.indexOf(u'=');
        QCOMPARE(field(reply.body, answer.first(equals)), answer.sliced(equals + 1));
    }
}

void tst_ShowControlHttpServer::stateHasEverySection()
{
    const HttpReply reply = httpRequest(port(), "GET", "/api/v1/state");
    QCOMPARE(reply.status, 200);
    QCOMPARE(reply.headers.value("content-type"), "application/json"_ba);
    const QJsonObject state = QJsonDocument::fromJson(reply.body).object();
    for (const QString &key : { u"role"_s, u"master"_s, u"peers"_s, u"interface"_s,
                                u"sources"_s, u"output"_s, u"fixtures"_s })
        QVERIFY2(state.contains(key), qPrintable(key));
    const QJsonArray fixtures = state.value(u"fixtures"_s).toArray();
    // The removed fixture stays in the list, so that a client can show it as offline.
    QCOMPARE(fixtures.size(), 2);
    // The wall comes second although it was added first: the list does not follow the order of
    // arrival.
    const QJsonObject wall = fixtures.at(1).toObject();
    // The id is text with 16 hex digits, the same form that the fixture paths take.
    QCOMPARE(wall.value(u"id"_s), QJsonValue(u"0x0011223344556677"_s));
    for (const QString &key : { u"name"_s, u"address"_s, u"online"_s, u"placement"_s, u"test"_s,
                                u"identify"_s, u"muted"_s, u"statistics"_s })
        QVERIFY2(wall.contains(key), qPrintable(key));
}

void tst_ShowControlHttpServer::answersWithTheStateAsItWillBe()
{
    // The library has not answered the first change yet when the second comes: the second
    // answer holds both.
    HttpReply reply = httpRequest(port(), "PUT", "/api/v1/output", R"({"blackout": true})");
    QCOMPARE(field(reply.body, u"blackout"_s), u"true"_s);
    reply = httpRequest(port(), "PUT", "/api/v1/output", R"({"intensity": 0.3})");
    // This request names only the intensity. The blackout can come only from the change before it,
    // which the library has not confirmed.
    QCOMPARE(field(reply.body, u"blackout"_s), u"true"_s);
    QCOMPARE(field(reply.body, u"intensity"_s), u"0.3"_s);
    // Nothing told the state yet.
    reply = httpRequest(port(), "GET", "/api/v1/state");
    // The answers to PUT look ahead, but the state route reports only what the library has said,
    // so it still shows the old value.
    QCOMPARE(field(reply.body, u"output.blackout"_s), u"false"_s);

    // Once the library reports, its word counts.
    MessagePayload<MessageCatalog::Event::Output> output;
    output.blackout = true;
    output.intensity = 0.3;
    // No request asked for a freeze, so finding it in the next answer shows that the answer is
    // built on the library's report.
    output.freeze = true;
    m_library->publishOutput(output);
    reply = httpRequest(port(), "PUT", "/api/v1/output", R"({"test": "red"})");
    QCOMPARE(field(reply.body, u"freeze"_s), u"true"_s);
    QCOMPARE(field(reply.body, u"test"_s), u"\"red\""_s);
    // One command for each of the three PUT requests; neither the GET nor the library's report
    // caused another.
    QCOMPARE(m_probe->output.size(), 3);
}

void tst_ShowControlHttpServer::refusedHostGets403AndChangesNothing()
{
    m_stack->policy.setList(*AccessList::parse({ u"192.0.2.0/24"_s }));
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(u"^refused HTTP request from 127.0.0.1 "_s));
    QCOMPARE(httpRequest(port(), "PUT", "/api/v1/output", R"({"blackout": true})").status, 403);
    QCOMPARE(httpRequest(port(), "GET", "/api/v1/state").status, 403);
    // The panel page is refused like the API, so a host outside the list does not even see it.
    QCOMPARE(httpRequest(port(), "GET", "/").status, 403);
    QCOMPARE(m_probe->text(), QString());
    // The new list counts from the next request on, with the same server still listening.
    m_stack->policy.setList(*AccessList::parse({ u"127.0.0.0/8"_s }));
    QCOMPARE(httpRequest(port(), "GET", "/api/v1/state").status, 200);
}

void tst_ShowControlHttpServer::panelIsServedWithItsPolicy_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("type");
    QTest::newRow("page") << "/"_ba << "text/html; charset=utf-8"_ba;
    QTest::newRow("script") << "/panel.js"_ba << "text/javascript; charset=utf-8"_ba;
    QTest::newRow("style") << "/panel.css"_ba << "text/css; charset=utf-8"_ba;
    QTest::newRow("icon") << "/icon.svg"_ba << "image/svg+xml"_ba;
}

void tst_ShowControlHttpServer::panelIsServedWithItsPolicy()
{
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, type);
    const HttpReply reply = httpRequest(port(), "GET", path);
    QCOMPARE(reply.status, 200);
    QCOMPARE(reply.headers.value("content-type"), type);
    // Only the start of the policy is fixed here, so further directives can be added without
    // touching this test.
    QVERIFY(reply.headers.value("content-security-policy").startsWith("default-src 'self'"));
    // Guards against a resource that is missing or empty but still answered with 200.
    QVERIFY(reply.body.size() > 100);
    // Nothing of the panel comes from elsewhere.
    static const QRegularExpression elsewhere(
            uR"((src|href)\s*=\s*["']?(https?:)?//|url\(\s*["']?(https?:)?//|@import)"_s);
    // The pattern finds a src, href or url() that starts with http:, https: or a bare //, and any
    // @import. So src="//host/a.js" is caught and src="panel.js" is not. A namespace such as the
    // xmlns of the icon is neither src nor href and passes.
    QVERIFY(!elsewhere.match(QString::fromUtf8(reply.body)).hasMatch());
}

void tst_ShowControlHttpServer::connectionsAreBounded()
{
    std::vector<std::unique_ptr<QTcpSocket>> idle;
    // These sockets send nothing: an open connection takes up a place even without a request.
    for (int i = 0; i < ShowControlHttpServer::kMaximumConnections; ++i) {
        idle.push_back(std::make_unique<QTcpSocket>());
        idle.back()->connectToHost(QHostAddress::LocalHost, port());
    }
    // QTRY_VERIFY keeps the event loop running, which the clients and the server in this process
    // both need to get connected.
    QTRY_VERIFY(std::all_of(idle.cbegin(), idle.cend(), [](const auto &socket) {
        return socket->state() == QAbstractSocket::ConnectedState;
    }));
    // One more is taken and closed at once.
    QTcpSocket extra;
    extra.connectToHost(QHostAddress::LocalHost, port());
    QTRY_COMPARE(extra.state(), QAbstractSocket::UnconnectedState);
    // No HTTP status is 0: the connection was closed before any answer came.
    QCOMPARE(httpRequest(port(), "GET", "/api/v1/state").status, 0);
    // Room again once one is gone.
    idle.front()->abort();
    idle.erase(idle.begin());
    // The server notices the lost connection only when its events are handled, so the request is
    // repeated until a place is free.
    QTRY_COMPARE(httpRequest(port(), "GET", "/api/v1/state").status, 200);
}

void tst_ShowControlHttpServer::settingsRoute_data()
{
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QByteArrayList>("headers");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("interfaceAfter"); // in the store and the answer

    const QByteArrayList none;
    // The store starts with eth0, so this is also the value expected after every refusal below.
    QTest::newRow("read") << true << "GET"_ba << QByteArray() << none << 200 << u"eth0"_s;
    QTest::newRow("interface") << true << "PUT"_ba << R"({"ethernetInterface": "eth1"})"_ba
                               << none << 200 << u"eth1"_s;
    // A field that is not named keeps its value; the interface stays as it was.
    QTest::newRow("sources only") << true << "PUT"_ba
                                  << R"({"primarySource": "file:///srv/a.mkv"})"_ba << none
                                  << 200 << u"eth0"_s;
    QTest::newRow("empty interface") << true << "PUT"_ba << R"({"ethernetInterface": ""})"_ba
                                     << none << 400 << u"eth0"_s;
    QTest::newRow("interface as a number") << true << "PUT"_ba
                                           << R"({"ethernetInterface": 1})"_ba << none << 400
                                           << u"eth0"_s;
    // In the raw string \n is a backslash and an n, which the JSON parser turns into a real line
    // feed. The valid interface in the same body must not be stored either.
    QTest::newRow("a line feed in a source")
        << true << "PUT"_ba << R"({"ethernetInterface": "eth1", "primarySource": "a\nb"})"_ba
        << none << 400 << u"eth0"_s;
    QTest::newRow("loss output") << true << "PUT"_ba << R"({"videoLossOutput": "test"})"_ba
                                 << none << 200 << u"eth0"_s;
    QTest::newRow("unknown loss output")
        << true << "PUT"_ba << R"({"ethernetInterface": "eth1", "videoLossOutput": "grey"})"_ba
        << none << 400 << u"eth0"_s;
    // The route takes only its own few fields, so the port of the server cannot be changed through
    // it.
    QTest::newRow("another setting") << true << "PUT"_ba << R"({"httpPort": 80})"_ba << none
                                     << 400 << u"eth0"_s;
    // A write that names nothing is an error here, while the output route accepts it.
    QTest::newRow("nothing named") << true << "PUT"_ba << "{}"_ba << none << 400 << u"eth0"_s;
    QTest::newRow("by POST") << true << "POST"_ba << "{}"_ba << none << 405 << u"eth0"_s;
    QTest::newRow("from another site's page")
        << true << "PUT"_ba << R"({"ethernetInterface": "eth1"})"_ba
        << QByteArrayList { "Origin: http://evil.example" } << 403 << u"eth0"_s;
    // The body would be accepted if the route were enabled. Without access functions the route
    // does not exist, hence 404 and not 403.
    QTest::newRow("not enabled") << false << "PUT"_ba << R"({"ethernetInterface": "eth1"})"_ba
                                 << none << 404 << u"eth0"_s;
}

// The interface and the sources of a controller set up remotely: read and written whole, or
// refused whole.
void tst_ShowControlHttpServer::settingsRoute()
{
    QFETCH(bool, enabled);
    QFETCH(QByteArray, method);
    QFETCH(QByteArray, body);
    QFETCH(QByteArrayList, headers);
    QFETCH(int, status);
    QFETCH(QString, interfaceAfter);

    QMap<QString, QString> store { { u"ethernetInterface"_s, u"eth0"_s },
                                   { u"primarySource"_s, u"A"_s },
                                   { u"secondarySource"_s, u"B"_s } };
    if (enabled) {
        // The first function hands out all values and the second merges new ones: insert()
        // replaces the keys it is given and keeps the rest. Both refer to the local store while
        // the stack lives on until cleanup(), so they may be called only while this function runs.
        m_stack->http.setSettingsAccess(
                { [&store] {
                     QJsonObject values;
                     for (auto it = store.cbegin(); it != store.cend(); ++it)
                         values.insert(it.key(), it.value());
                     return values;
                 },
                  [&store](const QMap<QString, QString> &values) { store.insert(values); } });
    }
    const HttpReply reply = httpRequest(port(), method, "/api/v1/settings"_ba, body, headers);
    QCOMPARE(reply.status, status);
    // Checked for refusals too, where the old interface must still be in place.
    QCOMPARE(store.value(u"ethernetInterface"_s), interfaceAfter);
    if (status != 200) {
        // A refusal must leave the sources alone as well; with the route disabled nothing could
        // write to them.
        QCOMPARE(store.value(u"primarySource"_s), u"A"_s);
        return;
    }
    // The answer to a write holds the values after it. In the "sources only" row that is eth0 next
    // to the new primary source, the same as in the store.
    QCOMPARE(field(reply.body, u"ethernetInterface"_s), u"\"%1\""_s.arg(interfaceAfter));
    QCOMPARE(field(reply.body, u"primarySource"_s),
             u"\"%1\""_s.arg(store.value(u"primarySource"_s)));
}

// Runs with a QCoreApplication: sockets need an event loop, but no display.
QTEST_GUILESS_MAIN(tst_ShowControlHttpServer)
#include "tst_showcontrolhttpserver.moc"
