/*
 * Feeds argument lists to the option parser and checks the settings file and the overrides that
 * come out. An override pairs a setting's name with its value as text, and the list is compared in
 * order. Refused input must give no options and a non-empty error. A last test ties the help text
 * to the setting names, so that a changed name cannot go unnoticed.
 */
#include <QTest>

#include "app/headless/headlessoptions.h"

using namespace Qt::StringLiterals;

using Override = HeadlessOptions::Override;
// Test data columns are stored and fetched by meta-type, so the list type is declared to Qt's type
// system.
Q_DECLARE_METATYPE(QList<Override>)

class tst_HeadlessOptions : public QObject
{
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
    void helpNamesEverySetting();
};

void tst_HeadlessOptions::parse_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<QString>("settingsFile");
    QTest::addColumn<QList<Override>>("overrides");

    // Options that are not given leave no override at all, rather than one with an empty value.
    QTest::newRow("nothing") << QStringList() << true << QString() << QList<Override>();
    // Ports stay text in the overrides, and 0 is accepted as a port. The --settings value has a
    // field of its own and adds no override.
    QTest::newRow("every option")
        << QStringList { u"--settings"_s,  u"/srv/v.conf"_s,   u"--interface"_s, u"eth1"_s,
                         u"--primary"_s,   u"file:///a.mkv"_s, u"--secondary"_s, u"B (x)"_s,
                         u"--osc-port"_s,  u"9000"_s,          u"--http-port"_s, u"0"_s }
        << true << u"/srv/v.conf"_s
        << QList<Override> { { u"ethernetInterface"_s, u"eth1"_s },
                             { u"primarySource"_s, u"file:///a.mkv"_s },
                             { u"secondarySource"_s, u"B (x)"_s },
                             { u"oscPort"_s, u"9000"_s },
                             { u"httpPort"_s, u"0"_s } };
    QTest::newRow("equals form") << QStringList { u"--http-port=8081"_s } << true << QString()
                                 << QList<Override> { { u"httpPort"_s, u"8081"_s } };
    // Ports have 16 bits: 65535 is the largest, so 65536 is the first value to be refused.
    QTest::newRow("port too large") << QStringList { u"--osc-port"_s, u"65536"_s } << false
                                    << QString() << QList<Override>();
    QTest::newRow("port not a number") << QStringList { u"--http-port"_s, u"http"_s } << false
                                       << QString() << QList<Override>();
    // The equals form ties -1 to its option, so the row tests the value and not how a separate
    // argument with a leading dash is read.
    QTest::newRow("negative port") << QStringList { u"--http-port=-1"_s } << false << QString()
                                   << QList<Override>();
    QTest::newRow("value missing") << QStringList { u"--interface"_s } << false << QString()
                                   << QList<Override>();
    QTest::newRow("unknown option") << QStringList { u"--headless"_s } << false << QString()
                                    << QList<Override>();
    QTest::newRow("positional argument") << QStringList { u"eth1"_s } << false << QString()
                                         << QList<Override>();
}

void tst_HeadlessOptions::parse()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, valid);
    QFETCH(QString, settingsFile);
    QFETCH(QList<Override>, overrides);

    QString error;
    // The program's name goes first, as in the argument list of a real process.
    const std::optional<HeadlessOptions> options =
            HeadlessOptions::parse(QStringList { u"tezctld"_s } + arguments, &error);
    QCOMPARE(options.has_value(), valid);
    QCOMPARE(error.isEmpty(), valid);
    // A refused row has no options to look into, so it ends here.
    if (!valid)
        return;
    QCOMPARE(options->settingsFile, settingsFile);
    QCOMPARE(options->overrides, overrides);
    QVERIFY(!options->help);
}

void tst_HeadlessOptions::helpNamesEverySetting()
{
    QString error;
    const std::optional<HeadlessOptions> options =
            HeadlessOptions::parse({ u"tezctld"_s, u"--help"_s }, &error);
    QVERIFY(options && options->help);
    // Descriptions wrap at the terminal's width.
    const QString help = HeadlessOptions::helpText().simplified();
    // Line breaks have been collapsed into single spaces, so a description that wraps in the
    // middle is still found.
    for (const char *pair : { "--interface ethernetInterface", "--primary primarySource",
                              "--secondary secondarySource", "--osc-port oscPort",
                              "--http-port httpPort" }) {
        const QStringList words = QString::fromLatin1(pair).split(u' ');
        const qsizetype option = help.indexOf(words.at(0));
        QVERIFY2(option >= 0, pair);
        // For "--osc-port oscPort" this finds "(setting oscPort)" after the first "--osc-port". A
        // result of -1 fails the comparison below as well.
        const qsizetype lineEnd = help.indexOf(u"(setting "_s + words.at(1) + u')', option);
        QVERIFY2(lineEnd > option, pair);
    }
    QVERIFY(help.contains(u"--settings"_s));
}

QTEST_GUILESS_MAIN(tst_HeadlessOptions)

#include "tst_headlessoptions.moc"
