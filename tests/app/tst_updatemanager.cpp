/*
 * Tests the update check from parsing a version to telling the user. Parsing, comparing and
 * building the URLs are called directly; whole checks run against a server on this machine whose
 * address is put into the settings. A check runs asynchronously and writes one line to the log
 * whatever its result, so tests wait for the lines in s_lines or for a signal. The message handler
 * that fills s_lines is installed for the whole run, and settings and lines are cleared before
 * every test.
 */
#include <QLoggingCategory>
#include <QNetworkProxy>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include "app/settings.h"
#include "app/updatemanager.h"
#include "isolatedsettings.h"
#include "localhttpserver.h"

using namespace Qt::StringLiterals;

namespace {

// The messages of the update manager's category, in order; recorded before QTest sees them.
QStringList s_lines;
// Set when recordingHandler is installed; that handler calls it for every message, so it must not
// be null by then.
QtMessageHandler s_previousHandler = nullptr;

void recordingHandler(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // Lines of other categories would spoil the counts of s_lines. qstrcmp also copes with a null
    // category, which then does not match.
    if (qstrcmp(context.category, "app.updatemanager") == 0)
        s_lines.append(message);
    // Everything is passed on: QTest has to see the messages too, or the warnings announced with
    // ignoreMessage would count as never received.
    s_previousHandler(type, context, message);
}

} // namespace

class tst_UpdateManager : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void applicationVersionIsAnAlpha();
    void comparesWithApplicationVersion_data();
    void comparesWithApplicationVersion();
    void checkAgainstService_data();
    void checkAgainstService();
    void autoCheckOnlyWhenEnabled();
    void overlappingChecksKeepTheirOwnMode();
    void serviceWithoutSchemeIsHttps_data();
    void serviceWithoutSchemeIsHttps();
    void silentServiceTimesOut();

private:
    QTemporaryDir m_dir;
};

void tst_UpdateManager::initTestCase()
{
    QVERIFY(m_dir.isValid());
    isolateSettings(m_dir.path());
    // Requests to the local server go straight to it, whatever proxy the application would use.
    QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
    s_previousHandler = qInstallMessageHandler(&recordingHandler);
}

void tst_UpdateManager::cleanupTestCase()
{
    // Puts the earlier handler back, so that messages after the tests no longer go through
    // s_lines.
    qInstallMessageHandler(s_previousHandler);
}

// Also runs before each data row. The tests compare the total size of s_lines, so a line left from
// an earlier row would break them.
void tst_UpdateManager::init()
{
    clearSettings();
    s_lines.clear();
}

// Pins the version that the rows below are compared with. When the application's version changes,
// those rows have to be looked at again: "0.5.1" is an update only while the application is
// 0.5.1-alpha.
void tst_UpdateManager::applicationVersionIsAnAlpha()
{
    const UpdateManager::Version &app = UpdateManager::s_appVersion;
    QVERIFY(app.valid);
    QCOMPARE(app.major, 0);
    QCOMPARE(app.minor, 5);
    QCOMPARE(app.patch, 1);
    QVERIFY(app.isAlpha);
    QVERIFY(!app.isReleaseCandidate);
    QCOMPARE(app.suffix, u"-alpha"_s);
}

void tst_UpdateManager::comparesWithApplicationVersion_data()
{
    QTest::addColumn<QString>("remote");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<bool>("update");

    QTest::newRow("release of the same numbers") << u"0.5.1"_s << true << true;
    // With equal numbers, one alpha does not replace another, whatever follows the word; a beta or
    // a release does.
    QTest::newRow("another alpha of the same numbers") << u"0.5.1-alpha2"_s << true << false;
    QTest::newRow("alpha in capitals") << u"0.5.1-ALPHA"_s << true << false;
    QTest::newRow("beta of the same numbers") << u"0.5.1-beta"_s << true << true;
    QTest::newRow("older patch") << u"0.5.0"_s << true << false;
    QTest::newRow("newer minor candidate") << u"0.6.0-rc1"_s << true << true;
    // The major number decides first: 1.0.0 is newer than 0.5.1 although its minor number 0 is
    // below 5.
    QTest::newRow("newer major beats lower minor") << u"1.0.0"_s << true << true;
    QTest::newRow("trailing line break") << u"0.6.0\n"_s << true << true;
    // 99999999999 does not fit into an int and becomes 0. The version is thus 0.0.0, valid but
    // older than 0.5.1, and no update is offered.
    QTest::newRow("oversized number reads as 0") << u"0.99999999999.0"_s << true << false;
    QTest::newRow("two numbers") << u"1.2"_s << false << false;
    QTest::newRow("empty") << QString() << false << false;
    QTest::newRow("text around") << u"v0.6.0"_s << false << false;
    QTest::newRow("two line breaks") << u"0.6.0\n\n"_s << false << false;
}

void tst_UpdateManager::comparesWithApplicationVersion()
{
    QFETCH(QString, remote);
    QFETCH(bool, valid);
    QFETCH(bool, update);
    const UpdateManager::Version version = UpdateManager::parseVersion(remote);
    QCOMPARE(version.valid, valid);
    // An invalid version is never handed to isUpdate; its rows expect false through the first
    // operand.
    QCOMPARE(version.valid && UpdateManager::isUpdate(version, UpdateManager::s_appVersion),
             update);
    // A failed parse leaves nothing half filled: number, suffix and alpha flag keep their empty
    // values.
    if (!valid) {
        QCOMPARE(version.major, 0);
        QVERIFY(version.suffix.isEmpty());
        QVERIFY(!version.isAlpha);
    }
}

// Seven answers, each for a manual and an automatic check. The columns available, none and failed
// are the expected number of each signal, and line is the start of the expected log line.
void tst_UpdateManager::checkAgainstService_data()
{
    QTest::addColumn<bool>("manual");
    QTest::addColumn<int>("status"); // 0: nobody listens
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("available");
    QTest::addColumn<int>("none");
    QTest::addColumn<int>("failed");
    QTest::addColumn<QString>("line");

    for (const bool manual : { true, false }) {
        const QByteArray mode = manual ? "manual: " : "automatic: ";
        // An automatic check keeps quiet about "no update" and about failures, so those signals
        // are expected 1 time in manual mode and 0 times otherwise. An available update is
        // reported in both modes.
        const int onlyManual = manual ? 1 : 0;
        QTest::newRow(mode + "update available")
                << manual << 200 << "0.6.0-rc1\n"_ba << 1 << 0 << 0
                << u"Update available: \"0.6.0-rc1\""_s;
        QTest::newRow(mode + "update available, CRLF")
                << manual << 200 << "0.6.0\r\n"_ba << 1 << 0 << 0
                << u"Update available: \"0.6.0\""_s;
        QTest::newRow(mode + "no update")
                << manual << 200 << "0.5.1-alpha"_ba << 0 << onlyManual << 0
                << u"No update available."_s;
        QTest::newRow(mode + "invalid answer")
                << manual << 200 << "<html>1.2</html>"_ba << 0 << 0 << onlyManual
                << u"Remote version is invalid"_s;
        QTest::newRow(mode + "a portal's page")
                << manual << 200 << "<html><body>Log in to use this network</body></html>"_ba
                << 0 << 0 << onlyManual << u"Remote version is invalid"_s;
        QTest::newRow(mode + "server error")
                << manual << 500 << "oops"_ba << 0 << 0 << onlyManual
                << u"Update check failed!"_s;
        QTest::newRow(mode + "connection refused")
                << manual << 0 << QByteArray() << 0 << 0 << onlyManual
                << u"Update check failed!"_s;
    }
}

void tst_UpdateManager::checkAgainstService()
{
    QFETCH(bool, manual);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(int, available);
    QFETCH(int, none);
    QFETCH(int, failed);
    QFETCH(QString, line);

    QString baseUrl;
    std::unique_ptr<LocalHttpServer> server(new LocalHttpServer);
    QVERIFY(server->isListening());
    // Taken while the server exists, as the rows with status 0 need its address after it is gone.
    baseUrl = server->baseUrl();
    if (status == 0)
        server.reset(); // the port is closed again: the connection is refused
    else
        server->setResponse(status, body);
    Settings::instance()->setUpdateServiceUrl(baseUrl);
    // runAutoCheck sends nothing unless this is on; the manual rows do not depend on it.
    Settings::instance()->setCheckForUpdates(true);

    // Has to come before the check starts. It also demands the warning: a message that never
    // arrives fails the test.
    if (line.startsWith(u"Update check failed!"_s))
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"^Update check failed! \".+\"$"_s));
    else if (line.startsWith(u"Remote"_s))
        QTest::ignoreMessage(QtWarningMsg, "Remote version is invalid");

    UpdateManager manager;
    QSignalSpy availableSpy(&manager, &UpdateManager::updateAvailable);
    QSignalSpy noneSpy(&manager, &UpdateManager::noUpdateAvailable);
    QSignalSpy failedSpy(&manager, &UpdateManager::updateCheckFailed);
    if (manual)
        manager.checkForUpdates(true);
    else
        manager.runAutoCheck();

    // Waits for the log line, not for a signal, because a quiet automatic check emits none. The
    // signals are counted right after it, without more waiting.
    QTRY_COMPARE(s_lines.size(), 1);
    // Only the start is compared, since a failure line goes on with the text of the error.
    QVERIFY2(s_lines.first().startsWith(line), qPrintable(s_lines.first()));
    QCOMPARE(availableSpy.size(), available);
    QCOMPARE(noneSpy.size(), none);
    QCOMPARE(failedSpy.size(), failed);
    // The signal carries the version without its line end: "0.6.0\r\n" in the body arrives as
    // "0.6.0".
    if (available)
        QCOMPARE(availableSpy.first().first().toString(), QString::fromUtf8(body).trimmed());
    if (failed)
        QVERIFY(!failedSpy.first().first().toString().isEmpty());
    if (server)
        QCOMPARE(server->lastRequestLine(), "GET /api/v1/DOVuzuv/Vendrel/Version HTTP/1.1"_ba);
}

void tst_UpdateManager::autoCheckOnlyWhenEnabled()
{
    LocalHttpServer server;
    QVERIFY(server.isListening());
    server.setResponse(200, "0.6.0"_ba);
    Settings::instance()->setUpdateServiceUrl(server.baseUrl());

    UpdateManager manager;
    QSignalSpy available(&manager, &UpdateManager::updateAvailable);
    QSignalSpy undefined(Settings::instance(), &Settings::checkForUpdatesUndefined);
    manager.runAutoCheck(); // never asked: the user interface is told, nothing is sent
    QCOMPARE(undefined.size(), 1);
    // Now the user has said no, which is different from never having been asked; this too must
    // send nothing.
    Settings::instance()->setCheckForUpdates(false);
    manager.runAutoCheck();

    // A manual check afterwards is the only request the server sees.
    manager.checkForUpdates(true);
    QTRY_COMPARE(available.size(), 1);
    // That nothing was sent cannot be seen at once, as requests are asynchronous. By the time the
    // manual check is answered, a request from either automatic check should have shown up and
    // made the count 2 or more.
    QCOMPARE(server.requestCount(), 1);
}

void tst_UpdateManager::overlappingChecksKeepTheirOwnMode()
{
    LocalHttpServer server;
    QVERIFY(server.isListening());
    server.setResponse(200, "0.5.0"_ba);
    Settings::instance()->setUpdateServiceUrl(server.baseUrl());

    UpdateManager manager;
    QSignalSpy none(&manager, &UpdateManager::noUpdateAvailable);
    // The manual check lies between two automatic ones, and none is waited for. If the manager
    // kept one mode for all, the last call would set it to automatic and noUpdateAvailable would
    // come 0 times instead of once.
    manager.checkForUpdates(false);
    manager.checkForUpdates(true);
    manager.checkForUpdates(false);
    QTRY_COMPARE(s_lines.size(), 3);
    QCOMPARE(none.size(), 1);
    // Checks under way are not merged: three calls, three requests.
    QCOMPARE(server.requestCount(), 3);
}

void tst_UpdateManager::serviceWithoutSchemeIsHttps_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QString>("versionUrl");
    QTest::newRow("host only") << u"updates.my-site.test"_s
                               << u"https://updates.my-site.test/api/v1/DOVuzuv/Vendrel/Version"_s;
    // Parsed as it stands, the text before the colon would be taken for a scheme; https has to be
    // added before the parsing.
    QTest::newRow("host and port") << u"updates.my-site.test:8443"_s
                                   << u"https://updates.my-site.test:8443/api/v1/DOVuzuv/Vendrel/Version"_s;
    QTest::newRow("spaces around") << u" updates.my-site.test "_s
                                   << u"https://updates.my-site.test/api/v1/DOVuzuv/Vendrel/Version"_s;
    // A scheme that is given stays as it is. The tests with a local server, which speaks plain
    // http, rely on this.
    QTest::newRow("http kept") << u"http://127.0.0.1:8080"_s
                               << u"http://127.0.0.1:8080/api/v1/DOVuzuv/Vendrel/Version"_s;
    QTest::newRow("empty is the default")
            << QString() << u"https://updates.example.com/api/v1/DOVuzuv/Vendrel/Version"_s;
}

void tst_UpdateManager::serviceWithoutSchemeIsHttps()
{
    QFETCH(QString, setting);
    QFETCH(QString, versionUrl);
    Settings::instance()->setUpdateServiceUrl(setting);
    QCOMPARE(UpdateManager::versionUrl().toString(), versionUrl);
    QCOMPARE(UpdateManager::downloadUrl().path(), u"/api/v1/DOVuzuv/Vendrel/Install-Mac"_s);
    // The download uses the same scheme as the version request, so both URLs follow the setting.
    QCOMPARE(UpdateManager::downloadUrl().scheme(), QUrl(versionUrl).scheme());
}

// A service that takes the connection and never answers: a manual check must still end, with a
// failure the user sees, instead of waiting for ever.
void tst_UpdateManager::silentServiceTimesOut()
{
    QTcpServer server;
    // Port 0 lets the system choose a free one. The system completes connections to a listening
    // port by itself, so the client connects and then waits for an answer that nobody writes.
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));
    Settings::instance()->setUpdateServiceUrl(u"http://127.0.0.1:%1"_s.arg(server.serverPort()));

    UpdateManager manager;
    QSignalSpy failed(&manager, &UpdateManager::updateCheckFailed);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"^Update check failed! \".+\"$"_s));
    manager.checkForUpdates(true);
    // The manager's own time limit has to strike within these 20 seconds; the usual 5 seconds of
    // QTRY_COMPARE might be too short for it.
    QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, 20000);
    // The timeout ends the check once: one line in the log for the one signal.
    QCOMPARE(s_lines.size(), 1);
}

QTEST_GUILESS_MAIN(tst_UpdateManager)
#include "tst_updatemanager.moc"
