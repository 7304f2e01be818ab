/*
 * Tests the pixel check against hand-computed colours and small windows whose number of wrong
 * pixels is known beforehand. expectedPixel() pins single pixels of patterns A and B in a 1920 x
 * 1080 frame. check() builds on those patterns: its data function renders windows, damages or
 * shifts some of them, and the test puts the bytes into a data packet and compares verdict and
 * count. A packet's position lies 4 pixels left of and above the window's first pixel, so matching
 * windows are rendered at position + (4, 4).
 */
#include <QTest>

#include "pixelchecker.h"

using namespace Qt::StringLiterals;
using Mode = PixelChecker::Mode;
using Pattern = PixelChecker::Pattern;
using Verdict = PixelChecker::Verdict;

// addColumn and QFETCH identify a column's type through Qt's metatype system, so the enums used as
// columns are declared to it.
Q_DECLARE_METATYPE(Mode)
Q_DECLARE_METATYPE(Pattern)
Q_DECLARE_METATYPE(Verdict)

namespace {

const QSize kFrame(1920, 1080);

// The pattern continued past the frame's edges, as a pipeline that forgot to black the
// outside would deliver it.
QByteArray unclippedPattern(QPoint origin, QSize window)
{
    // The huge frame keeps the window's pixels inside it, so nothing is blacked; the colours
    // depend on the pixel's coordinates and not on the frame size.
    return PixelChecker::render(Pattern::A, QSize(65535, 65535), origin, window);
}

} // namespace

class tst_PixelChecker : public QObject
{
    Q_OBJECT

private slots:
    void expectedPixel_data();
    void expectedPixel();
    void check_data();
    void check();
};

void tst_PixelChecker::expectedPixel_data()
{
    QTest::addColumn<Pattern>("pattern");
    QTest::addColumn<QPoint>("pixel");
    QTest::addColumn<QByteArray>("rgb");
    // The length is given because a QByteArray built from a bare literal ends at the first zero
    // byte and would be empty here.
    QTest::newRow("a origin") << Pattern::A << QPoint(0, 0) << QByteArray("\x00\x00\x00", 3);
    // blue 300 mod 256 = 44, green 600 mod 256 = 88, red 16 x 1 + 2 = 18
    QTest::newRow("a 300,600") << Pattern::A << QPoint(300, 600) << QByteArray("\x12\x58\x2c");
    // Red is 16 x (x / 256) + y / 256 = 16 x 7 + 4 = 0x74, green 1079 - 1024 = 0x37, blue 1919 -
    // 1792 = 0x7f.
    QTest::newRow("a last pixel") << Pattern::A << QPoint(1919, 1079) << QByteArray("\x74\x37\x7f");
    // Pattern B is the byte-wise complement of A: 0xff - 0x12 = 0xed, 0xff - 0x58 = 0xa7, 0xff -
    // 0x2c = 0xd3.
    QTest::newRow("b 300,600") << Pattern::B << QPoint(300, 600) << QByteArray("\xed\xa7\xd3");
    // Column 1920 is the first one outside. Without the clipping, pattern A would give red 0x70
    // and blue 0x80 here instead of black.
    QTest::newRow("a right of frame")
        << Pattern::A << QPoint(1920, 0) << QByteArray("\x00\x00\x00", 3);
    QTest::newRow("b below frame")
        << Pattern::B << QPoint(5, 1080) << QByteArray("\x00\x00\x00", 3);
    QTest::newRow("b left of frame")
        << Pattern::B << QPoint(-1, 5) << QByteArray("\x00\x00\x00", 3);
}

void tst_PixelChecker::expectedPixel()
{
    QFETCH(Pattern, pattern);
    QFETCH(QPoint, pixel);
    QFETCH(QByteArray, rgb);
    const auto got = PixelChecker::expectedPixel(pattern, kFrame, pixel.x(), pixel.y());
    // The explicit length of 3 keeps zero bytes, which black and many pattern pixels contain.
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(got.data()), 3), rgb);
}

void tst_PixelChecker::check_data()
{
    QTest::addColumn<Mode>("mode");
    QTest::addColumn<QPoint>("position"); // the data packet's x and y
    QTest::addColumn<QSize>("window");
    QTest::addColumn<bool>("absolute");
    QTest::addColumn<float>("rotation");
    QTest::addColumn<QByteArray>("pixels");
    QTest::addColumn<Verdict>("verdict");
    QTest::addColumn<int>("wrongPixels");

    const QSize window(8, 4);
    const QPoint inside(100, 200);
    const QPoint insideOrigin = inside + QPoint(4, 4);
    const QByteArray a = PixelChecker::render(Pattern::A, kFrame, insideOrigin, window);
    const QByteArray b = PixelChecker::render(Pattern::B, kFrame, insideOrigin, window);
    QByteArray onePixelOff = a;
    // Byte 28 is the green byte of pixel 9, which is column 1 of row 1 in a window 8 wide.
    // Flipping its lowest bit turns 205 into 204, the smallest error a pixel can have.
    onePixelOff[3 * 9 + 1] = char(onePixelOff.at(3 * 9 + 1) ^ 1);

    // Position 1910, 1074: the window starts at 1914, 1078, so only its columns 0 to 5 of rows
    // 0 and 1 lie inside the frame; the other 20 of its 32 pixels are outside.
    const QPoint corner(1910, 1074);
    const QPoint cornerOrigin = corner + QPoint(4, 4);
    const QByteArray cornerA = PixelChecker::render(Pattern::A, kFrame, cornerOrigin, window);
    const QByteArray cornerB = PixelChecker::render(Pattern::B, kFrame, cornerOrigin, window);

    QTest::newRow("a inside") << Mode::PatternA << inside << window << true << 0.0f << a
                              << Verdict::MatchesA << 0;
    QTest::newRow("b inside, mode b")
        << Mode::PatternB << inside << window << true << 0.0f << b << Verdict::MatchesB << 0;
    QTest::newRow("b inside, mode any")
        << Mode::Any << inside << window << true << 0.0f << b << Verdict::MatchesB << 0;
    // A and B are complements, so no pixel can agree by chance and the count is the whole window,
    // 8 x 4 = 32.
    QTest::newRow("b where a expected")
        << Mode::PatternA << inside << window << true << 0.0f << b << Verdict::Mismatch << 32;
    // In mode any the count belongs to the pattern that fits better: 1 pixel differs from A, while
    // all 32 differ from B.
    QTest::newRow("one byte off") << Mode::Any << inside << window << true << 0.0f << onePixelOff
                                  << Verdict::Mismatch << 1;
    QTest::newRow("corner, outside black, a")
        << Mode::PatternA << corner << window << true << 0.0f << cornerA << Verdict::MatchesA << 0;
    QTest::newRow("corner, outside black, b")
        << Mode::Any << corner << window << true << 0.0f << cornerB << Verdict::MatchesB << 0;
    QTest::newRow("corner, outside not black")
        << Mode::PatternA << corner << window << true << 0.0f
        << unclippedPattern(cornerOrigin, window) << Verdict::Mismatch << 20;
    // The pixels start at 100, 200 instead of 104, 204. Blue and green are both off by 4
    // everywhere, so a sender that leaves out the offset gets no pixel right.
    QTest::newRow("window shifted by the offset")
        << Mode::PatternA << inside << window << true << 0.0f
        << PixelChecker::render(Pattern::A, kFrame, inside, window) << Verdict::Mismatch << 32;
    // 93 bytes instead of 96. A wrong length counts the whole window as wrong, although the 31
    // pixels present are correct.
    QTest::newRow("one pixel short") << Mode::PatternA << inside << window << true << 0.0f
                                     << a.chopped(3) << Verdict::Mismatch << 32;
    // This row and the next two carry pattern B, which would be a mismatch if it were compared
    // with A. The verdict Unchecked with 0 wrong pixels shows that the comparison is skipped.
    QTest::newRow("rotated: unchecked")
        << Mode::PatternA << inside << window << true << 37.0f << b << Verdict::Unchecked << 0;
    QTest::newRow("relative: unchecked")
        << Mode::PatternA << inside << window << false << 0.0f << b << Verdict::Unchecked << 0;
    QTest::newRow("off: unchecked")
        << Mode::Off << inside << window << true << 0.0f << b << Verdict::Unchecked << 0;
}

void tst_PixelChecker::check()
{
    QFETCH(Mode, mode);
    QFETCH(QPoint, position);
    QFETCH(QSize, window);
    QFETCH(bool, absolute);
    QFETCH(float, rotation);
    QFETCH(QByteArray, pixels);
    QFETCH(Verdict, verdict);
    QFETCH(int, wrongPixels);

    SimPackets::DataPacket packet;
    packet.x = quint16(position.x());
    packet.y = quint16(position.y());
    // The packet carries the rotation as a 16-bit code; 0 degrees becomes 32767, the middle of the
    // range.
    packet.rotationCode = SimPackets::rotationCode(rotation);
    packet.frameWidth = quint16(kFrame.width());
    packet.frameHeight = quint16(kFrame.height());
    packet.pixels = pixels;
    const PixelChecker::Result result = PixelChecker(mode).check(packet, absolute, window);
    QCOMPARE(result.verdict, verdict);
    QCOMPARE(result.wrongPixels, wrongPixels);
}

QTEST_GUILESS_MAIN(tst_PixelChecker)
#include "tst_pixelchecker.moc"
