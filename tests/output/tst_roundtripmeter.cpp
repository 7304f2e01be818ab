#include <QTest>

#include <libtez/output/roundtripmeter.h>

using namespace Qt::StringLiterals;

namespace {

// "r0 r16 a20": a request at 0 ms, one at 16 ms, an answer at 20 ms.
void play(RoundTripMeter &meter, const QString &events)
{
    for (const QString &event : events.split(u' ', Qt::SkipEmptyParts)) {
        const qint64 atUs = event.mid(1).toLongLong() * 1000;
        if (event.startsWith(u'r'))
            meter.requestSent(atUs);
        else
            meter.answerReceived(atUs);
    }
}

// rounds requests, each answered after roundTripMs, 100 ms apart from startMs.
QString rounds(int count, int startMs, int roundTripMs)
{
    QStringList events;
    for (int i = 0; i < count; ++i) {
        const int at = startMs + i * 100;
        events << u"r%1"_s.arg(at) << u"a%1"_s.arg(at + roundTripMs);
    }
    return events.join(u' ');
}

} // namespace

class tst_RoundTripMeter : public QObject
{
    Q_OBJECT

private slots:
    void summary_data();
    void summary();
    void histogramKeepsEverySample();
};

void tst_RoundTripMeter::summary_data()
{
    QTest::addColumn<QString>("events");
    QTest::addColumn<qint64>("atMs"); // when the summary is taken
    QTest::addColumn<int>("samples");
    QTest::addColumn<double>("meanMs");
    QTest::addColumn<double>("deviationMs");
    QTest::addColumn<qint64>("sent");
    QTest::addColumn<qint64>("unanswered");

    QTest::newRow("nothing yet") << u""_s << qint64(0) << 0 << 0.0 << 0.0 << qint64(0) << qint64(0);
    QTest::newRow("one answer") << u"r0 a20"_s << qint64(100) << 1 << 20.0 << 0.0 << qint64(1)
                                << qint64(0);
    QTest::newRow("two rounds") << u"r0 a10 r500 a530"_s << qint64(600) << 2 << 20.0 << 10.0
                                << qint64(2) << qint64(0);
    // Requests with every frame while the answer is on its way: it belongs to the first, and
    // the answer to the second gives no sample.
    QTest::newRow("requests faster than answers")
        << u"r0 r16 a20 a36"_s << qint64(100) << 1 << 20.0 << 0.0 << qint64(2) << qint64(0);
    QTest::newRow("an answer nobody asked for")
        << u"a5"_s << qint64(100) << 0 << 0.0 << 0.0 << qint64(0) << qint64(0);
    QTest::newRow("waiting, within the timeout")
        << u"r0"_s << qint64(1000) << 0 << 0.0 << 0.0 << qint64(1) << qint64(0);
    QTest::newRow("unanswered after the timeout")
        << u"r0"_s << qint64(1001) << 0 << 0.0 << 0.0 << qint64(1) << qint64(1);
    QTest::newRow("polled in silence")
        << u"r0 r500 r1000 r1500"_s << qint64(2600) << 0 << 0.0 << 0.0 << qint64(4) << qint64(4);
    QTest::newRow("a slow answer after the next poll")
        << u"r0 r500 a600"_s << qint64(700) << 1 << 600.0 << 0.0 << qint64(2) << qint64(0);
    QTest::newRow("one lost, the next answered")
        << u"r0 r900 a1100"_s << qint64(1200) << 1 << 200.0 << 0.0 << qint64(2) << qint64(1);
    QTest::newRow("old answers age out")
        << u"r0 a20"_s << qint64(10021) << 0 << 0.0 << 0.0 << qint64(1) << qint64(0);
    QTest::newRow("the last 16 answers")
        << rounds(8, 0, 50) + u' ' + rounds(16, 800, 10) << qint64(3000) << 16 << 10.0 << 0.0
        << qint64(24) << qint64(0);
    QStringList burst;
    for (int i = 0; i < 20; ++i)
        burst << u"r%1"_s.arg(i);
    burst << u"a30"_s;
    // Beyond the requests it keeps, the oldest count as unanswered; the answer pairs with the
    // oldest one kept.
    QTest::newRow("more requests waiting than kept")
        << burst.join(u' ') << qint64(100) << 1 << 26.0 << 0.0 << qint64(20) << qint64(4);
}

void tst_RoundTripMeter::summary()
{
    QFETCH(QString, events);
    QFETCH(qint64, atMs);
    QFETCH(int, samples);
    QFETCH(double, meanMs);
    QFETCH(double, deviationMs);
    QFETCH(qint64, sent);
    QFETCH(qint64, unanswered);

    RoundTripMeter meter;
    play(meter, events);
    const RoundTripMeter::Summary summary = meter.summary(atMs * 1000);
    QCOMPARE(summary.samples, samples);
    QCOMPARE(summary.meanMs, meanMs);
    QCOMPARE(summary.deviationMs, deviationMs);
    QCOMPARE(summary.requestsSent, sent);
    QCOMPARE(summary.requestsUnanswered, unanswered);
}

// The histogram is for monitoring that takes its own rates: it keeps what the window forgets
// (old answers, answers beyond the last 16), counts a sample at a bound in that bound's bucket
// and one above the last bound only in the total.
void tst_RoundTripMeter::histogramKeepsEverySample()
{
    RoundTripMeter meter;
    // 1 ms (a bound), 1.001 ms, 600 ms (above the last bound), then 17 answers of 10 ms.
    meter.requestSent(0);
    meter.answerReceived(1'000);
    meter.requestSent(100'000);
    meter.answerReceived(101'001);
    meter.requestSent(200'000);
    meter.answerReceived(800'000);
    play(meter, rounds(17, 1000, 10));
    const RoundTripMeter::Summary summary = meter.summary(60'000'000);

    QCOMPARE(summary.samples, 0); // all aged out of the window
    const RoundTripMeter::Histogram &histogram = summary.histogram;
    QCOMPARE(histogram.count, 20);
    QCOMPARE(histogram.sumUs, 1'000 + 1'001 + 600'000 + 17 * 10'000);
    const auto &bounds = RoundTripMeter::kBucketBoundsUs;
    for (std::size_t i = 0; i < bounds.size(); ++i) {
        qint64 expected = 0;
        for (qint64 sample : { 1'000, 1'001, 600'000 })
            expected += sample <= bounds[i] ? 1 : 0;
        expected += 10'000 <= bounds[i] ? 17 : 0;
        QCOMPARE(histogram.cumulativeCounts[i], expected);
    }
    QCOMPARE(histogram.cumulativeCounts.back(), 19);
}

QTEST_GUILESS_MAIN(tst_RoundTripMeter)
#include "tst_roundtripmeter.moc"
