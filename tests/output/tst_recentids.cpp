#include <QTest>

#include <libtez/output/recentids.h>

class tst_RecentIds : public QObject
{
    Q_OBJECT

private slots:
    void heardAgain_data();
    void heardAgain();
};

void tst_RecentIds::heardAgain_data()
{
    QTest::addColumn<int>("freshBetween"); // ids heard once between the two looks
    QTest::addColumn<bool>("known");

    QTest::newRow("right after") << 0 << true;
    QTest::newRow("after a second of a 50,000 a second flood") << 50'000 << true;
    QTest::newRow("after two seconds of a 100,000 a second flood") << 200'000 << true;
    // Ten ids per way of every bucket: nothing of before is left.
    QTest::newRow("after a flood that fills every bucket ten times")
        << int(10 * RecentIds::kBuckets * RecentIds::kWays) << false;
}

// A fixture's id, heard again after its presence interval, is known through a flood of fresh
// ids; the flood's ids are not known on their first look.
void tst_RecentIds::heardAgain()
{
    QFETCH(int, freshBetween);
    QFETCH(bool, known);

    RecentIds recent(0x0123456789abcdef);
    constexpr quint64 kFixture = 0x5a530a000007;
    QVERIFY(!recent.seenBefore(kFixture));
    int passedForKnown = 0;
    for (int i = 0; i < freshBetween; ++i) {
        if (recent.seenBefore(0xf100000000000000 + quint64(i)))
            ++passedForKnown;
    }
    QCOMPARE(recent.seenBefore(kFixture), known);
    QCOMPARE(passedForKnown, 0);
}

QTEST_GUILESS_MAIN(tst_RecentIds)
#include "tst_recentids.moc"
