#include <QRegularExpression>
#include <QTest>

#include <memory>

#include <ndi-standin/ndistandin.h>

#include "videotestsupport.h"

using namespace Qt::StringLiterals;
using VideoTest::Source;

namespace {

// Lets a unique_ptr own the runtime's handle, so that a test which returns early from a failing
// comparison still destroys it.
struct FinderDeleter
{
    void operator()(NDIlib_find_instance_type *finder) const { NDIlib_find_destroy(finder); }
};
struct ReceiverDeleter
{
    void operator()(NDIlib_recv_instance_type *receiver) const { NDIlib_recv_destroy(receiver); }
};
using Finder = std::unique_ptr<NDIlib_find_instance_type, FinderDeleter>;
using Receiver = std::unique_ptr<NDIlib_recv_instance_type, ReceiverDeleter>;

using Listing = QList<std::pair<QString, QString>>;

// Copies the names and addresses into Qt strings, because the array belongs to the finder and is
// valid only until its listing is fetched again or the finder is destroyed.
Listing currentSources(NDIlib_find_instance_t finder)
{
    uint32_t count = 0;
    const NDIlib_source_t *sources = NDIlib_find_get_current_sources(finder, &count);
    Listing listing;
    for (uint32_t i = 0; i < count; ++i)
        listing.append({ QString::fromUtf8(sources[i].p_ndi_name),
                         QString::fromUtf8(sources[i].p_url_address) });
    return listing;
}

// Connects by name alone and leaves the address at its default. Nothing here waits for the source
// or checks that it exists; that shows only in what a later capture returns.
Receiver connectedReceiver(const char *name)
{
    NDIlib_recv_create_v3_t settings;
    Receiver receiver(NDIlib_recv_create_v3(&settings));
    NDIlib_source_t source;
    source.p_ndi_name = name;
    NDIlib_recv_connect(receiver.get(), &source);
    return receiver;
}

} // namespace

/// The stand-in runtime on its own: listing, configuration, patterns and the buffer pool.
class tst_NdiStandin : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void defaultSourcesWithoutConfiguration();
    void configurationStates();
    void malformedConfigurationKeepsSources_data();
    void malformedConfigurationKeepsSources();
    void patterns_data();
    void patterns();
    void bufferPoolCountsHandedOutFrames();
};

void tst_NdiStandin::defaultSourcesWithoutConfiguration()
{
    VideoTest::StandinConfig config; // an empty folder: no file
    Finder finder(NDIlib_find_create_v2(nullptr));
    // The first listing counts as a change, even with a timeout of 0. The second wait below finds
    // nothing new and returns false.
    QVERIFY(NDIlib_find_wait_for_sources(finder.get(), 0));
    const Listing expected = { { u"VENDREL-TEST.local (Static A)"_s, u"127.0.0.1:5961"_s },
                               { u"VENDREL-TEST.local (Static B)"_s, u"127.0.0.1:5962"_s },
                               { u"VENDREL-TEST.local (Motion)"_s, u"127.0.0.1:5963"_s } };
    QCOMPARE(currentSources(finder.get()), expected);
    QVERIFY(!NDIlib_find_wait_for_sources(finder.get(), 0));

    Receiver receiver = connectedReceiver("VENDREL-TEST.local (Static A)");
    NDIlib_video_frame_v2_t frame;
    QCOMPARE(NDIlib_recv_capture_v3(receiver.get(), &frame, nullptr, nullptr, 1000),
             NDIlib_frame_type_video);
    QCOMPARE(frame.xres, 1920);
    QCOMPARE(frame.yres, 1080);
    // The rate comes as a fraction, so it is divided as double; an integer division would drop any
    // remainder.
    QCOMPARE(double(frame.frame_rate_N) / frame.frame_rate_D, 60.0);
    NDIlib_recv_free_video_v2(receiver.get(), &frame);
}

void tst_NdiStandin::configurationStates()
{
    VideoTest::StandinConfig config;
    config.write({ { u"Live"_s, u"10.0.0.1:1"_s },
                   { u"Stalled"_s, u"10.0.0.2:1"_s, u"b"_s, 64, 48, 60, u"stalled"_s },
                   { u"Absent"_s, u"10.0.0.3:1"_s, u"a"_s, 64, 48, 60, u"absent"_s } });
    Finder finder(NDIlib_find_create_v2(nullptr));
    QVERIFY(NDIlib_find_wait_for_sources(finder.get(), 0));
    // A stalled source is listed like a live one, an absent one is not.
    QCOMPARE(currentSources(finder.get()),
             Listing({ { u"Live"_s, u"10.0.0.1:1"_s }, { u"Stalled"_s, u"10.0.0.2:1"_s } }));

    NDIlib_video_frame_v2_t frame;
    Receiver live = connectedReceiver("Live");
    QCOMPARE(NDIlib_recv_capture_v3(live.get(), &frame, nullptr, nullptr, 1000),
             NDIlib_frame_type_video);
    NDIlib_recv_free_video_v2(live.get(), &frame);
    // All three look alike to a receiver: connecting is accepted and the capture runs into its
    // timeout. No frame is handed out, so there is none to free.
    for (const char *name : { "Stalled", "Absent", "Unknown" }) {
        Receiver receiver = connectedReceiver(name);
        QCOMPARE(NDIlib_recv_capture_v3(receiver.get(), &frame, nullptr, nullptr, 30),
                 NDIlib_frame_type_none);
    }

    // The live source stalls and the stalled one goes away: the file is read again.
    config.write({ { u"Live"_s, u"10.0.0.1:1"_s, u"a"_s, 64, 48, 60, u"stalled"_s } });
    // What changes in the listing is that the stalled source disappears. The live one keeps its
    // name and address, and its new state alone is seen by the receiver below.
    QVERIFY(NDIlib_find_wait_for_sources(finder.get(), 1000));
    QCOMPARE(currentSources(finder.get()), Listing({ { u"Live"_s, u"10.0.0.1:1"_s } }));
    // The receiver opened before the rewrite must notice the stall without connecting again. At 60
    // frames a second a live source delivers about every 17 ms, so 100 ms would have brought a
    // frame.
    QCOMPARE(NDIlib_recv_capture_v3(live.get(), &frame, nullptr, nullptr, 100),
             NDIlib_frame_type_none);
}

void tst_NdiStandin::malformedConfigurationKeepsSources_data()
{
    QTest::addColumn<QByteArray>("contents");
    // Each row breaks a single rule: the text is cut off, the list is a number, the name is
    // missing, the state is not a known word, or a number is out of range. The last two are valid
    // JSON, so they have to be caught by a check of the values.
    QTest::newRow("not json") << QByteArray("{\"sources\": [");
    QTest::newRow("no list") << QByteArray("{\"sources\": 3}");
    QTest::newRow("unnamed") << QByteArray("{\"sources\": [{\"url\": \"x\"}]}");
    QTest::newRow("bad state") << QByteArray("{\"sources\": [{\"name\": \"x\", \"state\": \"on\"}]}");
    QTest::newRow("huge frame") << QByteArray("{\"sources\": [{\"name\": \"x\", \"width\": 1e9}]}");
    QTest::newRow("zero rate") << QByteArray("{\"sources\": [{\"name\": \"x\", \"fps\": 0}]}");
}

void tst_NdiStandin::malformedConfigurationKeepsSources()
{
    QFETCH(QByteArray, contents);
    VideoTest::StandinConfig config;
    config.write({ { u"Kept"_s, u"10.0.0.1:1"_s } });
    Finder finder(NDIlib_find_create_v2(nullptr));
    QVERIFY(NDIlib_find_wait_for_sources(finder.get(), 0));

    // Started after the good configuration has been read, so it counts only what the malformed one
    // causes.
    VideoTest::LogRecorder log;
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"^malformed .* keeping the previous sources$"_s));
    config.writeRaw(contents);
    // Several looks at the file, well past the re-read interval: no change, one warning.
    QVERIFY(!NDIlib_find_wait_for_sources(finder.get(), 300));
    QVERIFY(!NDIlib_find_wait_for_sources(finder.get(), 100));
    QCOMPARE(currentSources(finder.get()), Listing({ { u"Kept"_s, u"10.0.0.1:1"_s } }));
    // The file is looked at repeatedly but complained about once, as long as its contents stay the
    // same.
    QCOMPARE(log.count(u"malformed"_s, "ndistandin"), 1);
}

void tst_NdiStandin::patterns_data()
{
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("y");
    // Blue, green, red, alpha as they lie in memory.
    QTest::addColumn<QList<int>>("bgra");
    // Pattern a stores x modulo 256, y modulo 256, then 16 times the column block plus the row
    // block. For x 599 and y 299 this is 87, 43 and 2 * 16 + 1 = 33. Pattern b is 255 minus each
    // of these, so 168, 212 and 222, with alpha 255 in both.
    QTest::newRow("a origin") << u"a"_s << 0 << 0 << QList<int> { 0, 0, 0, 255 };
    QTest::newRow("a inside") << u"a"_s << 17 << 200 << QList<int> { 17, 200, 0, 255 };
    QTest::newRow("a second column block") << u"a"_s << 300 << 5 << QList<int> { 44, 5, 16, 255 };
    QTest::newRow("a second row block") << u"a"_s << 1 << 270 << QList<int> { 1, 14, 1, 255 };
    QTest::newRow("a last pixel") << u"a"_s << 599 << 299 << QList<int> { 87, 43, 33, 255 };
    QTest::newRow("b origin") << u"b"_s << 0 << 0 << QList<int> { 255, 255, 255, 255 };
    QTest::newRow("b last pixel") << u"b"_s << 599 << 299 << QList<int> { 168, 212, 222, 255 };
}

void tst_NdiStandin::patterns()
{
    QFETCH(QString, pattern);
    QFETCH(int, x);
    QFETCH(int, y);
    QFETCH(QList<int>, bgra);
    VideoTest::StandinConfig config;
    // More than two blocks of 256 wide and more than one high, so the rows reach past the wrap in
    // both directions.
    config.write({ { u"Pattern"_s, u"10.0.0.1:1"_s, pattern, 600, 300 } });
    Receiver receiver = connectedReceiver("Pattern");
    NDIlib_video_frame_v2_t frame;
    // The second frame comes from the pool too: it must still hold the pattern.
    for (int i = 0; i < 2; ++i) {
        QCOMPARE(NDIlib_recv_capture_v3(receiver.get(), &frame, nullptr, nullptr, 1000),
                 NDIlib_frame_type_video);
        QCOMPARE(frame.xres, 600);
        QCOMPARE(frame.yres, 300);
        QCOMPARE(frame.FourCC, NDIlib_FourCC_video_type_BGRA);
        QVERIFY(frame.timestamp > 0);
        // Rows are stepped by the reported stride rather than by the width, and each pixel takes
        // four bytes.
        const uint8_t *pixel = frame.p_data + y * frame.line_stride_in_bytes + 4 * x;
        QCOMPARE((QList<int> { pixel[0], pixel[1], pixel[2], pixel[3] }), bgra);
        // Freed inside the loop, so that the pool can use the same buffer for the second frame.
        NDIlib_recv_free_video_v2(receiver.get(), &frame);
    }
}

void tst_NdiStandin::bufferPoolCountsHandedOutFrames()
{
    VideoTest::StandinConfig config;
    // At 1000 frames a second the three captures follow quickly, and the small size keeps the
    // buffers cheap.
    config.write({ { u"Fast"_s, u"10.0.0.1:1"_s, u"motion"_s, 32, 16, 1000 } });
    const int before = vendrel_standin_outstanding_buffers();
    Receiver receiver = connectedReceiver("Fast");
    std::array<NDIlib_video_frame_v2_t, 3> frames;
    for (NDIlib_video_frame_v2_t &frame : frames) {
        QCOMPARE(NDIlib_recv_capture_v3(receiver.get(), &frame, nullptr, nullptr, 1000),
                 NDIlib_frame_type_video);
        QVERIFY(vendrel_standin_is_outstanding_buffer(frame.p_data));
    }
    QCOMPARE(vendrel_standin_outstanding_buffers(), before + 3);
    // Frames held at the same time must not share memory, or a later one would overwrite an
    // earlier one.
    QVERIFY(frames[0].p_data != frames[1].p_data && frames[1].p_data != frames[2].p_data);
    for (const NDIlib_video_frame_v2_t &frame : frames) {
        NDIlib_recv_free_video_v2(receiver.get(), &frame);
        // The address serves only as a key here; the memory behind it is not read after the free.
        QVERIFY(!vendrel_standin_is_outstanding_buffer(frame.p_data));
    }
    QCOMPARE(vendrel_standin_outstanding_buffers(), before);
}

// Runs the tests with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(tst_NdiStandin)
#include "tst_ndistandin.moc"
