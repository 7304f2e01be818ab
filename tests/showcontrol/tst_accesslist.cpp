/*
 * Checks how lists of allowed hosts are parsed and how a policy applies them. The data functions
 * feed entries to AccessList::parse, which yields either a list to question with allows() or the
 * text it could not read. The later tests put a parsed list into an AccessPolicy and look at its
 * answers and its log lines. Time is passed to admit() as a number, so the once-a-minute rule is
 * tested without waiting.
 */
#include <QRegularExpression>
#include <QTest>

#include "app/showcontrol/accesslist.h"
#include "app/showcontrol/accesspolicy.h"

using namespace Qt::StringLiterals;

class tst_AccessList : public QObject
{
    Q_OBJECT

private slots:
    void unreadable_data();
    void unreadable();
    void allows_data();
    void allows();
    void refusalsAreLoggedOnceAMinutePerHost();
    void unreadableListRefusesEveryone();
};

void tst_AccessList::unreadable_data()
{
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QString>("culprit");

    // The valid address before the host name shows that one bad entry fails the whole list, and
    // that the error names the bad one.
    QTest::newRow("host name") << QStringList { u"10.0.0.1"_s, u"desk.local"_s } << u"desk.local"_s;
    QTest::newRow("octet too large") << QStringList { u"10.0.0.300"_s } << u"10.0.0.300"_s;
    QTest::newRow("prefix too long for IPv4") << QStringList { u"10.0.0.0/33"_s }
                                              << u"10.0.0.0/33"_s;
    QTest::newRow("prefix too long for IPv6") << QStringList { u"2001:db8::/129"_s }
                                              << u"2001:db8::/129"_s;
    QTest::newRow("netmask instead of prefix") << QStringList { u"10.0.0.0/255.0.0.0"_s }
                                               << u"10.0.0.0/255.0.0.0"_s;
    QTest::newRow("negative prefix") << QStringList { u"10.0.0.0/-1"_s } << u"10.0.0.0/-1"_s;
    QTest::newRow("empty prefix") << QStringList { u"10.0.0.0/"_s } << u"10.0.0.0/"_s;
    // The entry is split before it is judged, so the culprit is the single piece 10.0.0.x and not
    // the whole string.
    QTest::newRow("one bad among several in one entry")
            << QStringList { u"10.0.0.1, 10.0.0.2 10.0.0.x"_s } << u"10.0.0.x"_s;
}

void tst_AccessList::unreadable()
{
    QFETCH(QStringList, entries);
    QFETCH(QString, culprit);
    QString error;
    QVERIFY(!AccessList::parse(entries, &error));
    // The error must be exactly the offending text, with no wording around it.
    QCOMPARE(error, culprit);
}

void tst_AccessList::allows_data()
{
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("allowed");

    // One list with an IPv4 range, a single IPv4 address and an IPv6 range, so the rows also show
    // that the kinds do not disturb each other.
    const QStringList lan { u"192.168.1.0/24"_s, u"10.1.2.3"_s, u"2001:db8::/32"_s };
    QTest::newRow("empty list: anyone") << QStringList() << u"203.0.113.9"_s << true;
    // Entries holding only separators count as no entries, and an empty list lets anyone in.
    QTest::newRow("blank entries: anyone") << QStringList { u" "_s, u","_s } << u"203.0.113.9"_s
                                           << true;
    QTest::newRow("inside the range") << lan << u"192.168.1.200"_s << true;
    QTest::newRow("just outside the range") << lan << u"192.168.2.1"_s << false;
    QTest::newRow("the single address") << lan << u"10.1.2.3"_s << true;
    QTest::newRow("next to the single address") << lan << u"10.1.2.4"_s << false;
    QTest::newRow("IPv6 range") << lan << u"2001:db8:1::5"_s << true;
    QTest::newRow("IPv6 outside") << lan << u"2001:db9::5"_s << false;
    QTest::newRow("IPv4-mapped sender on a dual-stack socket")
            << lan << u"::ffff:192.168.1.7"_s << true;
    QTest::newRow("IPv4-mapped sender outside") << lan << u"::ffff:192.168.9.7"_s << false;
    QTest::newRow("host bits set in a range") << QStringList { u"172.16.5.9/16"_s }
                                              << u"172.16.200.1"_s << true;
    QTest::newRow("loopback by /8") << QStringList { u"127.0.0.0/8"_s } << u"127.0.0.1"_s << true;
    QTest::newRow("IPv6 loopback is not IPv4 loopback") << QStringList { u"127.0.0.1"_s }
                                                        << u"::1"_s << false;
    // Comma, blank and semicolon all separate, also when two of them stand together.
    QTest::newRow("several in one entry") << QStringList { u"10.0.0.1,10.0.0.2 ;10.0.0.3"_s }
                                          << u"10.0.0.3"_s << true;
}

void tst_AccessList::allows()
{
    QFETCH(QStringList, entries);
    QFETCH(QString, host);
    QFETCH(bool, allowed);
    const std::optional<AccessList> list = AccessList::parse(entries);
    QVERIFY(list);
    QCOMPARE(list->allows(QHostAddress(host)), allowed);
}

void tst_AccessList::refusalsAreLoggedOnceAMinutePerHost()
{
    AccessPolicy policy;
    policy.setList(*AccessList::parse({ u"192.0.2.0/24"_s }));
    // From here a "refused" warning that no ignoreMessage() has announced fails the test, which is
    // how the silent calls below are proved silent.
    QTest::failOnWarning(QRegularExpression(u"refused"_s));
    const QHostAddress stranger(u"198.51.100.7"_s);
    const QHostAddress other(u"198.51.100.8"_s);

    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(u"^refused OSC request from 198.51.100.7 "_s));
    QVERIFY(!policy.admit(stranger, "OSC"_L1, 1000));
    // Again within the minute, also as the IPv4-mapped form of the same host: silent.
    QVERIFY(!policy.admit(stranger, "OSC"_L1, 30000));
    // 60999 - 1000 = 59999 ms, one short of a minute. The request kind differs too, so the limit
    // is kept by host and not by host and kind.
    QVERIFY(!policy.admit(QHostAddress(u"::ffff:198.51.100.7"_s), "HTTP"_L1, 60999));
    // Another host is logged on its own.
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(u"^refused HTTP request from 198.51.100.8 "_s));
    QVERIFY(!policy.admit(other, "HTTP"_L1, 2000));
    // A minute after the first line, the next one.
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(u"^refused OSC request from 198.51.100.7 "_s));
    // 61000 - 1000 = 60000 ms, so the full minute is enough. The silent refusals at 30000 and
    // 60999 did not start the minute anew.
    QVERIFY(!policy.admit(stranger, "OSC"_L1, 61000));
    // Allowed hosts log nothing.
    QVERIFY(policy.admit(QHostAddress(u"192.0.2.1"_s), "OSC"_L1, 61001));
}

void tst_AccessList::unreadableListRefusesEveryone()
{
    // A fresh policy admits anyone; after refuseAll() not even loopback gets in.
    AccessPolicy policy;
    QVERIFY(policy.allows(QHostAddress(u"203.0.113.1"_s)));
    policy.refuseAll();
    QVERIFY(!policy.allows(QHostAddress(u"127.0.0.1"_s)));
}

QTEST_GUILESS_MAIN(tst_AccessList)
#include "tst_accesslist.moc"
