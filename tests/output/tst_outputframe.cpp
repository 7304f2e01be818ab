/*
 * Checks how a frame is turned into the bytes one fixture gets under blackout, mute, identify,
 * test patterns, freeze and intensity. Each test fills an OutputState, wraps it as shared and
 * const, and builds an OutputFrame from it for an explicit point in time. The helpers then ask
 * that frame for a plan and let it compose into a buffer, and the result is compared byte for byte
 * or within a tolerance. Since time is passed in, fades and flashing are tested without waiting.
 */
#include <QTest>

#include <chrono>
#include <cmath>
#include <memory>

#include <libtez/output/outputframe.h>
#include <libtez/output/outputstate.h>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using Kind = TestPattern::Kind;
using Clock = OutputState::Clock;

// The precedence table has columns of this type, and QTest stores and fetches column values
// through the meta type system.
Q_DECLARE_METATYPE(TestPattern::Kind)

namespace {

// An arbitrary moment of the monotonic clock; every time here is relative to it.
const Clock::time_point t0 = Clock::time_point(1000h);

// Two different ids, so that a test can set overrides on one fixture and look at the bytes of the
// other.
constexpr quint64 kFixture = 0x10;
constexpr quint64 kOtherFixture = 0x20;

// The window of the picture of a 2 x 1 fixture.
const QByteArray kPicture("\xc8\x64\x32\x0a\x14\x1e", 6);

// What a fixture of width × height sends with frame: the bytes, or a null array when nothing
// is sent. picture stands for what the sampling of the frame gives.
QByteArray bytesFor(const OutputFrame &frame, quint64 id, const QByteArray &picture, int width,
                    int height, bool hasPicture = true)
{
    const OutputFrame::Plan plan = frame.plan(id, hasPicture);
    // The null array stands for "no datagram", which is different from a buffer of zeros.
    if (plan.content == OutputFrame::Content::Skip)
        return {};
    // Content other than the picture starts from the filler 0x5a instead of zeros, so a byte that
    // compose leaves unwritten shows up in the comparison, even where zeros are expected.
    QByteArray bytes = plan.content == OutputFrame::Content::Picture
            ? picture
            : QByteArray(qsizetype(width) * height * 3, '\x5a');
    // compose writes in place, so bytes needs a buffer of its own; picture is often the shared
    // kPicture, which later rows use again.
    bytes.detach();
    frame.compose(plan, reinterpret_cast<uchar *>(bytes.data()), width, height, 1);
    return bytes;
}

// The size 2 x 1 must match the six bytes of kPicture, three for each pixel.
QByteArray tinyBytes(const OutputFrame &frame, bool hasPicture = true)
{
    return bytesFor(frame, kFixture, kPicture, 2, 1, hasPicture);
}

// Frames take the state by shared pointer, so one state can serve many frames that differ only in
// their time.
std::shared_ptr<const OutputState> share(OutputState state)
{
    return std::make_shared<const OutputState>(std::move(state));
}

// The length 3 is explicit because pixels such as ff 00 00 contain zero bytes, where a length
// taken from the C string would end too early.
QByteArray repeated(const char *pixel, int pixels)
{
    return QByteArray(pixel, 3).repeated(pixels);
}

} // namespace

// QTest pairs slots by name: a slot ending in _data fills the table, then the slot without the
// suffix runs once for each row.
class tst_OutputFrame : public QObject
{
    Q_OBJECT

private slots:
    void precedence_data();
    void precedence();
    void intensityRounding_data();
    void intensityRounding();
    void fadesFollowTheClock();
    void identifyFlashesThenReturns();
    void nothingSetIsNeutral_data();
    void nothingSetIsNeutral();
};

void tst_OutputFrame::precedence_data()
{
    QTest::addColumn<bool>("blackout");
    QTest::addColumn<double>("blackoutLevel");
    QTest::addColumn<double>("intensity");
    QTest::addColumn<bool>("muted");
    QTest::addColumn<int>("identifyMs"); // time into identify; -1 for none
    QTest::addColumn<Kind>("fixtureTest");
    QTest::addColumn<Kind>("globalTest");
    QTest::addColumn<bool>("freeze");
    QTest::addColumn<bool>("hasPicture");
    QTest::addColumn<QByteArray>("expected"); // null: nothing sent

    const QByteArray zeros(6, '\0');
    const QByteArray white(6, '\xff');
    const Kind off = Kind::Off;
    QTest::newRow("nothing set: the picture")
            << false << 0.0 << 1.0 << false << -1 << off << off << false << true << kPicture;
    QTest::newRow("blackout wins over everything")
            << true << 1.0 << 1.0 << true << 100 << Kind::Red << Kind::Blue << true << true
            << zeros;
    QTest::newRow("mute wins over identify and tests")
            << false << 0.0 << 1.0 << true << 100 << Kind::Red << Kind::Blue << false << true
            << zeros;
    QTest::newRow("identify (white half) wins over the tests")
            << false << 0.0 << 1.0 << false << 100 << Kind::Red << Kind::Blue << false << true
            << white;
    // Identify alternates every 250 ms: 100 ms into it is the white half, 300 ms the black one.
    QTest::newRow("identify (black half)")
            << false << 0.0 << 1.0 << false << 300 << Kind::Red << Kind::Blue << false << true
            << zeros;
    QTest::newRow("fixture's test wins over the global one")
            << false << 0.0 << 1.0 << false << -1 << Kind::Red << Kind::Blue << false << true
            << repeated("\xff\x00\x00", 2);
    // Freeze is on here as well, and the test pattern still replaces the picture.
    QTest::newRow("global test wins over the picture")
            << false << 0.0 << 1.0 << false << -1 << off << Kind::Green << true << true
            << repeated("\x00\xff\x00", 2);
    QTest::newRow("global black")
            << false << 0.0 << 1.0 << false << -1 << off << Kind::Black << false << true << zeros;
    QTest::newRow("freeze: the picture it is handed")
            << false << 0.0 << 1.0 << false << -1 << off << off << true << true << kPicture;
    // The first byte is 200 × 0.5 = 100, or 0x64; the last is 30 × 0.5 = 15, or 0x0f.
    QTest::newRow("intensity scales the picture")
            << false << 0.0 << 0.5 << false << -1 << off << off << false << true
            << QByteArray("\x64\x32\x19\x05\x0a\x0f", 6);
    // 255 × 0.5 = 127.5, rounded up to 128, or 0x80.
    QTest::newRow("intensity scales a test pattern")
            << false << 0.0 << 0.5 << false << -1 << Kind::White << off << false << true
            << QByteArray(6, '\x80');
    QTest::newRow("intensity leaves identify alone")
            << false << 0.0 << 0.25 << false << 100 << off << off << false << true << white;
    // Only the blackout level counts for identify: 255 × (1 − 0.5) gives 0x80, while the intensity
    // of 0.25 is ignored.
    QTest::newRow("a blackout on its way scales identify")
            << true << 0.5 << 0.25 << false << 100 << off << off << false << true
            << QByteArray(6, '\x80');
    // 255 × 0.5 × 0.5 = 63.75, rounded to 64, or 0x40.
    QTest::newRow("a blackout on its way and intensity multiply")
            << true << 0.5 << 0.5 << false << -1 << Kind::White << off << false << true
            << QByteArray(6, '\x40');
    QTest::newRow("intensity 0: zeros")
            << false << 0.0 << 0.0 << false << -1 << off << off << false << true << zeros;
    QTest::newRow("no picture, nothing else: nothing sent")
            << false << 0.0 << 1.0 << false << -1 << off << off << true << false << QByteArray();
    QTest::newRow("no picture: the test pattern")
            << false << 0.0 << 1.0 << false << -1 << off << Kind::White << false << false << white;
    QTest::newRow("no picture: identify")
            << false << 0.0 << 1.0 << false << 100 << off << off << false << false << white;
    // The level is 0.25 in this row and in the next; without a picture, the requested blackout
    // state decides between zeros and sending nothing.
    QTest::newRow("no picture, blackout asked: zeros already on the way")
            << true << 0.25 << 1.0 << false << -1 << off << off << false << false << zeros;
    QTest::newRow("no picture, blackout going away: nothing sent")
            << false << 0.25 << 1.0 << false << -1 << off << off << false << false << QByteArray();
}

// One fixture of 2 x 1 pixels under a table of state combinations.
void tst_OutputFrame::precedence()
{
    QFETCH(bool, blackout);
    QFETCH(double, blackoutLevel);
    QFETCH(double, intensity);
    QFETCH(bool, muted);
    QFETCH(int, identifyMs);
    QFETCH(Kind, fixtureTest);
    QFETCH(Kind, globalTest);
    QFETCH(bool, freeze);
    QFETCH(bool, hasPicture);
    QFETCH(QByteArray, expected);

    OutputState state;
    state.blackout = blackout;
    state.blackoutLevel = Fade(blackoutLevel);
    state.intensity = intensity;
    // The set value and the level that moves towards it agree, so no intensity fade is under way
    // at t0.
    state.intensityLevel = Fade(intensity);
    state.test = globalTest;
    state.freeze = freeze;
    OutputState::FixtureEntry &entry = state.entry(kFixture);
    entry.muted = muted;
    entry.test = fixtureTest;
    // With -1 the entry keeps its default identify times. Otherwise the start is moved back from
    // t0 and the end lies 5 s after it, so t0 falls inside the window.
    if (identifyMs >= 0) {
        entry.identifyStart = t0 - std::chrono::milliseconds(identifyMs);
        entry.identifyEnd = entry.identifyStart + 5s;
    }
    // Overrides of another fixture never reach this one.
    OutputState::FixtureEntry &other = state.entry(kOtherFixture);
    other.muted = true;
    other.test = Kind::Grid;

    const OutputFrame frame(share(state), t0);
    QCOMPARE(tinyBytes(frame, hasPicture), expected);
}

void tst_OutputFrame::intensityRounding_data()
{
    QTest::addColumn<double>("intensity");
    QTest::newRow("half") << 0.5;
    QTest::newRow("a quarter") << 0.25;
    QTest::newRow("a third") << 1.0 / 3.0;
    QTest::newRow("almost full") << 0.999;
    QTest::newRow("one step of 255") << 1.0 / 255.0;
}

// Every byte value scaled is round(intensity × value), give or take one.
void tst_OutputFrame::intensityRounding()
{
    QFETCH(double, intensity);
    OutputState state;
    state.intensity = intensity;
    state.intensityLevel = Fade(intensity);
    const OutputFrame frame(share(state), t0);

    // 256 pixels, the three bytes of pixel i all holding i, so each possible byte value passes
    // through the scaling.
    QByteArray picture(256 * 3, '\0');
    for (int i = 0; i < picture.size(); ++i)
        picture[i] = char(i / 3);
    const QByteArray scaled = bytesFor(frame, kFixture, picture, 256, 1);
    // Comes before the loop, as a skipped frame would give an empty array that at() must not
    // index.
    QCOMPARE(scaled.size(), picture.size());
    for (int i = 0; i < picture.size(); ++i) {
        const double exact = std::round(intensity * (i / 3));
        // The cast to uchar matters where char is signed: 200 would otherwise read as -56.
        QVERIFY2(std::abs(uchar(scaled.at(i)) - exact) <= 1.0,
                 qPrintable(u"%1 became %2"_s.arg(i / 3).arg(uchar(scaled.at(i)))));
    }
    // The tolerance above would accept 1 for black; black must stay exactly 0.
    QCOMPARE(uchar(scaled.at(0)), uchar(0));
}

// Levels move along the fades by the time each frame is made at; no clock runs here.
void tst_OutputFrame::fadesFollowTheClock()
{
    OutputState state;
    state.blackout = true;
    state.blackoutLevel = Fade(0.0, 1.0, t0, 2s);
    const auto blackout = share(state);
    // The first picture byte is 200. After 500 ms of the 2 s fade the blackout level is 0.25,
    // which leaves 200 × 0.75 = 150. Times before the start and after the end hold the end values.
    const QList<std::pair<Clock::duration, int>> blackoutSteps {
        { -1s, 200 }, { 0s, 200 }, { 500ms, 150 }, { 1s, 100 }, { 1500ms, 50 }, { 2s, 0 }, { 1h, 0 }
    };
    for (const auto &[after, level] : blackoutSteps) {
        const QByteArray bytes = tinyBytes(OutputFrame(blackout, t0 + after));
        QCOMPARE(uchar(bytes.at(0)), uchar(level));
    }
    // Once fully dark nothing of the picture is used.
    QCOMPARE(OutputFrame(blackout, t0 + 2s).plan(kFixture, true).content,
             OutputFrame::Content::Zeros);

    OutputState dimming;
    dimming.intensity = 0.5;
    dimming.intensityLevel = Fade(1.0, 0.5, t0, 1s);
    const auto intensity = share(dimming);
    // Halfway from 1.0 to 0.5 the level is 0.75, so 200 becomes 150; from 1 s on it stays at 100.
    const QList<std::pair<Clock::duration, int>> intensitySteps {
        { 0s, 200 }, { 500ms, 150 }, { 1s, 100 }, { 10s, 100 }
    };
    for (const auto &[after, level] : intensitySteps) {
        const QByteArray bytes = tinyBytes(OutputFrame(intensity, t0 + after));
        QCOMPARE(uchar(bytes.at(0)), uchar(level));
    }

    // A fade back up to full ends neutral: the plain path again.
    OutputState undimming;
    undimming.intensityLevel = Fade(0.5, 1.0, t0, 1s);
    // Halfway the level is 0.75 and must still be applied; the frame exactly at the end of the
    // fade already counts as neutral.
    QVERIFY(!OutputFrame(share(undimming), t0 + 500ms).isNeutral());
    QVERIFY(OutputFrame(share(undimming), t0 + 1s).isNeutral());
}

// White for a quarter second, black for a quarter, from the start on; at the end the fixture
// shows its own test pattern again.
void tst_OutputFrame::identifyFlashesThenReturns()
{
    OutputState state;
    OutputState::FixtureEntry &entry = state.entry(kFixture);
    entry.test = Kind::Red;
    entry.identifyStart = t0;
    entry.identifyEnd = t0 + 2s;
    const auto shared = share(state);

    QString seen;
    // 60 samples, 50 ms apart. Five fall into each quarter second, and the one at exactly 2 s must
    // already show red, as the end is not part of identify.
    for (auto after = 0ms; after < 3000ms; after += 50ms) {
        const QByteArray bytes = tinyBytes(OutputFrame(shared, t0 + after));
        // One letter per sample turns the run into a string, so a failed comparison shows where
        // the flashing went off; bytes that match no expected colour become a question mark.
        seen += bytes == QByteArray(6, '\xff')       ? u'W'
                : bytes == QByteArray(6, '\0')       ? u'B'
                : bytes == repeated("\xff\x00\x00", 2) ? u'R'
                                                       : u'?';
    }
    // Ten samples make one 500 ms cycle; four cycles fill the 2 s, and the remaining 20 samples
    // are red.
    const QString flash = u"WWWWWBBBBB"_s;
    QCOMPARE(seen, flash.repeated(4) + QString(20, u'R'));
}

void tst_OutputFrame::nothingSetIsNeutral_data()
{
    QTest::addColumn<bool>("ended");
    QTest::newRow("never set") << false;
    QTest::newRow("set, and over") << true;
}

// With nothing set, or everything set back and every fade over, the frame is neutral: every
// fixture takes the plain path and its picture byte for byte.
void tst_OutputFrame::nothingSetIsNeutral()
{
    QFETCH(bool, ended);
    OutputState state;
    if (ended) {
        // Both fades began 2 s before t0 and lasted 1 s, so they ended 1 s before the frame, as
        // did identify below.
        state.blackoutLevel = Fade(1.0, 0.0, t0 - 2s, 1s);
        state.intensityLevel = Fade(0.2, 1.0, t0 - 2s, 1s);
        OutputState::FixtureEntry &entry = state.entry(kFixture);
        entry.identifyStart = t0 - 5s;
        entry.identifyEnd = t0 - 1s;
    }
    const OutputFrame frame(share(state), t0);
    QVERIFY(frame.isNeutral());
    QVERIFY(!frame.showsWithoutPicture());
    // A neutral frame gives the default plan even though this fixture may still have an entry with
    // past identify times.
    QCOMPARE(frame.plan(kFixture, true), OutputFrame::Plan());
    QCOMPARE(tinyBytes(frame), kPicture);
    // A frame built without any state must behave the same way.
    QCOMPARE(tinyBytes(OutputFrame()), kPicture);
}

QTEST_GUILESS_MAIN(tst_OutputFrame)
#include "tst_outputframe.moc"
