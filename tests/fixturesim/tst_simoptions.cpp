/*
 * Feeds command lines and layout files to the option parser and checks the fixtures or the error
 * that come out. Valid input is followed from the arguments through parse() to result.config,
 * where positions, ids, MACs and codes are compared with numbers worked out by hand. Failing input
 * must leave config empty and put a known fragment into the error text; faults inside layout JSON
 * are tested directly on parseLayout(). The commands pass --no-presence because the parser
 * otherwise insists on --interface, which would tie the tests to the machine's network.
 */
#include <QTemporaryFile>
#include <QTest>

#include "simoptions.h"

using namespace Qt::StringLiterals;

namespace {

// The parser expects the program name as the first entry, as QCoreApplication::arguments()
// delivers it, so it is put in front here.
SimOptions::Result parse(const QStringList &arguments)
{
    return SimOptions::parse(QStringList {u"tezfixturesim"_s} + arguments);
}

} // namespace

class tst_SimOptions : public QObject
{
    Q_OBJECT

private slots:
    void gridLayout();
    void addressesAndDefaults_data();
    void addressesAndDefaults();
    void layoutFile();
    void parseErrors_data();
    void parseErrors();
    void layoutErrors_data();
    void layoutErrors();
    void indexList_data();
    void indexList();
};

// Three fixtures on a grid of four cells: the cells fill row by row and the last stays empty. The
// second half checks that relative positioning describes a cell by its centre, as a fraction of
// the frame.
void tst_SimOptions::gridLayout()
{
    const auto result = parse({u"--grid"_s, u"2x2"_s, u"--count"_s, u"3"_s, u"--address"_s,
        u"10.1.0.1"_s, u"--no-presence"_s, u"--rotation"_s, u"90"_s, u"--stream"_s, u"2"_s,
        u"--use-app-settings"_s});
    // Shows the parser's message on failure, and keeps the dereference below from running on an
    // empty config.
    QVERIFY2(result.config, qPrintable(result.error));
    const QList<SimFixture> &fixtures = result.config->fixtures;
    QCOMPARE(fixtures.size(), 3);
    // Cells of 960 x 540; a 54 x 36 window centred in its cell, its position 4 pixels before it.
    QCOMPARE(QPoint(fixtures[0].x, fixtures[0].y), QPoint(449, 248));
    // Across, (960 - 54) / 2 - 4 = 449, plus 960 for the second column; down, (540 - 36) / 2 - 4 =
    // 248.
    QCOMPARE(QPoint(fixtures[1].x, fixtures[1].y), QPoint(1409, 248));
    // Index 2 starts the second row: 540 + 248 = 788, with x back at 449.
    QCOMPARE(QPoint(fixtures[2].x, fixtures[2].y), QPoint(449, 788));
    for (const SimFixture &fixture : fixtures) {
        // 90 degrees: 32767 + 90 / 360 x 32767 = 40958.75, with the fraction dropped.
        QCOMPARE(fixture.rotationCode, 40958);
        QCOMPARE(fixture.streamIndex, 2);
        QVERIFY(fixture.useAppSettings);
        QVERIFY(fixture.absolute);
    }

    // There is no --count here, yet a second fixture is expected: the grid alone sets the number.
    const auto relative = parse({u"--grid"_s, u"2x1"_s, u"--relative"_s, u"--address"_s,
        u"10.1.0.1"_s, u"--no-presence"_s});
    QVERIFY2(relative.config, qPrintable(relative.error));
    QCOMPARE(relative.config->fixtures[1].x, 49151); // 0.75 of 65535
    // A single row has its centre at 0.5; 0.5 x 65535 = 32767.5 rounds up to 32768.
    QCOMPARE(relative.config->fixtures[1].y, 32768);
    QVERIFY(!relative.config->fixtures[1].absolute);
}

void tst_SimOptions::addressesAndDefaults_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("addresses");
    QTest::addColumn<quint64>("firstId");
    QTest::addColumn<quint64>("lastId");
    QTest::addColumn<QString>("firstMac");

    QTest::newRow("base address") << QStringList {u"--count"_s, u"3"_s, u"--address"_s,
        u"10.0.0.254"_s} << QStringList {u"10.0.0.254"_s, u"10.0.0.255"_s, u"10.0.1.0"_s}
                                  << 0x5a5300000a0000feull << 0x5a5300000a000100ull
                                  << u"02:54:0a:00:00:fe"_s;
    // An address list is used as given and in its order. --id-base accepts hexadecimal and
    // replaces the ids derived from addresses, counting up by one per fixture, while the MAC still
    // follows the address.
    QTest::newRow("list, id base") << QStringList {u"--count"_s, u"2"_s, u"--address"_s,
        u"10.0.0.9,192.168.1.3"_s, u"--id-base"_s, u"0x1000"_s}
                                   << QStringList {u"10.0.0.9"_s, u"192.168.1.3"_s} << 0x1000ull
                                   << 0x1001ull << u"02:54:0a:00:00:09"_s;
}

void tst_SimOptions::addressesAndDefaults()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, addresses);
    QFETCH(quint64, firstId);
    QFETCH(quint64, lastId);
    QFETCH(QString, firstMac);
    const auto result = parse(arguments + QStringList {u"--no-presence"_s});
    QVERIFY2(result.config, qPrintable(result.error));
    QStringList got;
    for (const SimFixture &fixture : result.config->fixtures)
        got.append(fixture.address.toString());
    QCOMPARE(got, addresses);
    const SimFixture &first = result.config->fixtures.first();
    QCOMPARE(first.id, firstId);
    QCOMPARE(result.config->fixtures.last().id, lastId);
    QStringList mac;
    // Two hexadecimal digits with a leading zero, so that byte 0 reads 00 and the joined text has
    // the usual MAC form.
    for (quint8 byte : first.mac)
        mac.append(u"%1"_s.arg(byte, 2, 16, QChar(u'0')));
    QCOMPARE(mac.join(u':'), firstMac);
    // Names count from 1, whereas error messages and index lists count fixtures from 0.
    QCOMPARE(first.name, u"Sim fixture 1"_s);
    QCOMPARE(first.resolution, QSize(54, 36));
}

// The first entry sets its fields itself; the second leaves most of them open, to show where the
// missing values come from.
void tst_SimOptions::layoutFile()
{
    QTemporaryFile file;
    QVERIFY(file.open());
    // The first id is a string because a JSON number held as a double is exact only up to 2^53,
    // and this id is larger. The small id 77 is accepted as a plain number.
    file.write(R"({"fixtures": [
        {"address": "10.2.0.7", "id": "0x0102030405060708", "mac": "02:aa:bb:cc:dd:ee",
         "name": "Left", "width": 10, "height": 4, "x": 1900, "y": 5, "rotation": -90,
         "zoom": 2, "stream": 1, "useAppSettings": true},
        {"positioning": "relative", "x": 0.25, "y": 1, "id": 77}
    ]})");
    // Closing writes out the buffered text before the parser opens the file by name. The file
    // itself stays until the QTemporaryFile object is destroyed.
    file.close();
    const auto result = parse({u"--layout"_s, file.fileName(), u"--address"_s, u"10.2.0.1"_s,
        u"--size"_s, u"20x10"_s, u"--no-presence"_s});
    QVERIFY2(result.config, qPrintable(result.error));
    const QList<SimFixture> &fixtures = result.config->fixtures;
    QCOMPARE(fixtures.size(), 2);

    const SimFixture &left = fixtures[0];
    QCOMPARE(left.address, QHostAddress(u"10.2.0.7"_s));
    QCOMPARE(left.id, 0x0102030405060708ull);
    // The extra parentheses keep the macro from splitting its arguments at the commas inside the
    // braces.
    QCOMPARE(left.mac, (std::array<quint8, 6> {0x02, 0xaa, 0xbb, 0xcc, 0xdd, 0xee}));
    QCOMPARE(left.name, u"Left"_s);
    QCOMPARE(left.resolution, QSize(10, 4));
    QCOMPARE(QPoint(left.x, left.y), QPoint(1900, 5));
    // -90 degrees: 32767 - 8191.75 = 24575.25, with the fraction dropped.
    QCOMPARE(left.rotationCode, 24575);
    // The zoom code counts steps of 1/1024, so zoom 2 is 2 x 1024.
    QCOMPARE(left.zoomCode, 2048);
    QCOMPARE(left.streamIndex, 1);
    QVERIFY(left.useAppSettings);
    QVERIFY(left.absolute);

    // Open fields come from the command line; the address by index from the base.
    const SimFixture &right = fixtures[1];
    QCOMPARE(right.address, QHostAddress(u"10.2.0.2"_s));
    QCOMPARE(right.id, 77u);
    QCOMPARE(right.resolution, QSize(20, 10));
    QVERIFY(!right.absolute);
    // Fractions are scaled by 65535 and rounded: 0.25 gives 16383.75 and so 16384, and 1 gives
    // 65535, the largest 16-bit value.
    QCOMPARE(QPoint(right.x, right.y), QPoint(16384, 65535));
    QCOMPARE(right.name, u"Sim fixture 2"_s);
}

// The message column holds a fragment, so the wording around it may change. A row built on base is
// valid apart from what it adds, so the error can come only from the addition. Rows about the
// address or the interface spell out their arguments instead.
void tst_SimOptions::parseErrors_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");

    const QStringList base {u"--address"_s, u"10.0.0.1"_s, u"--no-presence"_s};
    // The address is missing as well, but the unknown option is what gets reported.
    QTest::newRow("unknown option") << QStringList {u"--colour"_s} << u"Unknown option 'colour'"_s;
    QTest::newRow("positional") << base + QStringList {u"extra"_s}
                                << u"unexpected argument \"extra\""_s;
    QTest::newRow("size") << base + QStringList {u"--size"_s, u"54"_s} << u"--size must be"_s;
    QTest::newRow("size zero") << base + QStringList {u"--size"_s, u"0x36"_s}
                               << u"--size must be"_s;
    // 200 x 200 pixels of 3 bytes are 120000 bytes, while a UDP datagram over IPv4 holds at most
    // 65507.
    QTest::newRow("too many pixels")
        << base + QStringList {u"--size"_s, u"200x200"_s} << u"do not fit one datagram"_s;
    QTest::newRow("count") << base + QStringList {u"--count"_s, u"0"_s} << u"--count must be"_s;
    // A count below the grid's number of cells is fine, as gridLayout() shows; 5 fixtures in 4
    // cells are not.
    QTest::newRow("count beyond grid")
        << base + QStringList {u"--count"_s, u"5"_s, u"--grid"_s, u"2x2"_s}
        << u"--count is larger than the grid"_s;
    QTest::newRow("rotation") << base + QStringList {u"--rotation"_s, u"400"_s}
                              << u"--rotation must be"_s;
    QTest::newRow("zoom") << base + QStringList {u"--zoom"_s, u"0"_s} << u"--zoom must be"_s;
    QTest::newRow("stream") << base + QStringList {u"--stream"_s, u"4"_s} << u"--stream must be"_s;
    QTest::newRow("no address") << QStringList {u"--no-presence"_s} << u"give --address"_s;
    QTest::newRow("bad address") << QStringList {u"--address"_s, u"10.0.0"_s, u"--no-presence"_s}
                                 << u"not an IPv4 address"_s;
    QTest::newRow("IPv6 address") << QStringList {u"--address"_s, u"::1"_s, u"--no-presence"_s}
                                  << u"not an IPv4 address"_s;
    QTest::newRow("address count") << QStringList {u"--count"_s, u"3"_s, u"--address"_s,
        u"10.0.0.1,10.0.0.2"_s, u"--no-presence"_s}
                                   << u"--address lists 2 addresses for 3 fixtures"_s;
    QTest::newRow("address twice") << QStringList {u"--count"_s, u"2"_s, u"--address"_s,
        u"10.0.0.1,10.0.0.1"_s, u"--no-presence"_s}
                                   << u"address 10.0.0.1 is used twice"_s;
    QTest::newRow("base overflows") << QStringList {u"--count"_s, u"2"_s, u"--address"_s,
        u"255.255.255.255"_s, u"--no-presence"_s}
                                    << u"no room for 2 fixtures"_s;
    QTest::newRow("id base zero") << base + QStringList {u"--id-base"_s, u"0"_s}
                                  << u"--id-base must be"_s;
    // The one row that leaves out --no-presence on purpose: sending presence needs an interface.
    QTest::newRow("no interface") << QStringList {u"--address"_s, u"10.0.0.1"_s}
                                  << u"--interface is required"_s;
    // An interface that is named must exist, even though --no-presence makes it optional.
    QTest::newRow("unknown interface") << base + QStringList {u"--interface"_s, u"nosuchif0"_s}
                                       << u"no network interface \"nosuchif0\""_s;
    QTest::newRow("presence version") << base + QStringList {u"--presence-version"_s, u"3"_s}
                                      << u"--presence-version must be 1 or 2"_s;
    // Port numbers are 16 bits wide, so 70000 is beyond the largest, 65535.
    QTest::newRow("port") << base + QStringList {u"--data-port"_s, u"70000"_s}
                          << u"--data-port must be a port"_s;
    QTest::newRow("status delay") << base + QStringList {u"--status-delay"_s, u"-1"_s}
                                  << u"--status-delay must be milliseconds"_s;
    QTest::newRow("status delay too long") << base + QStringList {u"--status-delay"_s, u"60001"_s}
                                           << u"--status-delay must be milliseconds"_s;
    QTest::newRow("check") << base + QStringList {u"--check"_s, u"c"_s} << u"--check must be"_s;
    QTest::newRow("duration") << base + QStringList {u"--duration"_s, u"0"_s}
                              << u"--duration must be"_s;
    // Without --count there is one fixture, so index 0 is the only valid one and the message says
    // 0 to 0.
    QTest::newRow("mute index") << base + QStringList {u"--mute-status"_s, u"1"_s}
                                << u"--mute-status must list fixture indices from 0 to 0"_s;
    QTest::newRow("layout and grid")
        << base + QStringList {u"--layout"_s, u"x.json"_s, u"--grid"_s, u"2x2"_s}
        << u"--layout cannot be combined"_s;
    QTest::newRow("layout missing") << base + QStringList {u"--layout"_s, u"/nonexistent/x.json"_s}
                                    << u"cannot read /nonexistent/x.json"_s;
}

void tst_SimOptions::parseErrors()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    const auto result = parse(arguments);
    // A failed parse yields no config at all, not a partly filled one.
    QVERIFY(!result.config);
    QVERIFY2(result.error.contains(message), qPrintable(result.error));
}

// Each row is a small document with one fault. The expected fragments name the offending field, so
// a message about the wrong field fails the test.
void tst_SimOptions::layoutErrors_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("message");
    QTest::newRow("not JSON") << QByteArray("{\"fixtures\": [") << u"not valid JSON"_s;
    QTest::newRow("no fixtures") << QByteArray("{\"fixtures\": []}") << u"non-empty array"_s;
    // A bare array is refused with the same message as an empty list: the top level must be an
    // object that holds the fixtures.
    QTest::newRow("array at top") << QByteArray("[{}]") << u"non-empty array"_s;
    // The index in the message counts from 0, so the misspelt field is in fixture 1. The empty
    // entry before it is accepted, since its fields may stay open.
    QTest::newRow("unknown field") << QByteArray("{\"fixtures\": [{}, {\"widht\": 3}]}")
                                   << u"fixture 1: unknown field \"widht\""_s;
    QTest::newRow("address") << QByteArray("{\"fixtures\": [{\"address\": 5}]}")
                             << u"\"address\" must be"_s;
    QTest::newRow("id zero") << QByteArray("{\"fixtures\": [{\"id\": 0}]}") << u"\"id\" must be"_s;
    QTest::newRow("id fraction") << QByteArray("{\"fixtures\": [{\"id\": 1.5}]}")
                                 << u"\"id\" must be"_s;
    // Five bytes instead of six.
    QTest::newRow("mac") << QByteArray("{\"fixtures\": [{\"mac\": \"02:00:00:00:00\"}]}")
                         << u"\"mac\" must"_s;
    QTest::newRow("width") << QByteArray("{\"fixtures\": [{\"width\": 0}]}")
                           << u"\"width\" must be"_s;
    QTest::newRow("negative x") << QByteArray("{\"fixtures\": [{\"x\": -10}]}")
                                << u"\"x\" must be a pixel"_s;
    // With relative positioning, x is a fraction of the frame: 1 is still accepted in
    // layoutFile(), 2 is not.
    QTest::newRow("relative x") << QByteArray(
        "{\"fixtures\": [{\"positioning\": \"relative\", \"x\": 2}]}")
                                << u"\"x\" must be a fraction"_s;
    QTest::newRow("positioning") << QByteArray("{\"fixtures\": [{\"positioning\": \"left\"}]}")
                                 << u"\"positioning\" must be"_s;
    QTest::newRow("stream") << QByteArray("{\"fixtures\": [{\"stream\": 4}]}")
                            << u"\"stream\" must be"_s;
    // The flag must be a JSON boolean; the number 1 is not taken for true.
    QTest::newRow("flag") << QByteArray("{\"fixtures\": [{\"useAppSettings\": 1}]}")
                          << u"\"useAppSettings\" must be"_s;
}

void tst_SimOptions::layoutErrors()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, message);
    QString error;
    // The SimFixture argument supplies the values for fields a layout leaves open. The error text
    // comes back through the pointer.
    QVERIFY(!SimOptions::parseLayout(json, SimFixture(), &error));
    QVERIFY2(error.contains(message), qPrintable(error));
}

// The test parses against 10 fixtures, so valid indices run from 0 to 9 and "10" is the first one
// past the end. Spaces after a comma are allowed and ranges include both ends: 2-4 gives 2, 3 and
// 4.
void tst_SimOptions::indexList_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<int>>("indices"); // empty: invalid
    QTest::newRow("one") << u"3"_s << QList<int> {3};
    QTest::newRow("list and range") << u"0, 2-4,9"_s << QList<int> {0, 2, 3, 4, 9};
    QTest::newRow("past the end") << u"10"_s << QList<int> {};
    QTest::newRow("reversed range") << u"4-2"_s << QList<int> {};
    QTest::newRow("negative") << u"-1"_s << QList<int> {};
    QTest::newRow("empty item") << u"1,,2"_s << QList<int> {};
    // Too large for an int; it must be refused and not wrap to some index in range.
    QTest::newRow("huge") << u"99999999999"_s << QList<int> {};
}

void tst_SimOptions::indexList()
{
    QFETCH(QString, text);
    QFETCH(QList<int>, indices);
    const auto parsed = SimOptions::parseIndexList(text, 10);
    // An empty expected list stands for invalid text, so a value must be present exactly when the
    // list has entries.
    QCOMPARE(parsed.has_value(), !indices.isEmpty());
    if (!parsed)
        return;
    // The parsed indices come in no fixed order, so they are sorted before they are compared with
    // the ascending list.
    QList<int> sorted = parsed->values();
    std::sort(sorted.begin(), sorted.end());
    QCOMPARE(sorted, indices);
}

QTEST_GUILESS_MAIN(tst_SimOptions)
#include "tst_simoptions.moc"
