/*
 * Checks the colours TestPattern::paint() writes into a packed RGB buffer and the mapping between
 * pattern names and kinds. Data functions supply the rows. Each painting test makes a Window
 * filled with a grey no pattern uses, has it painted, and reads it back pixel by pixel or as a
 * text picture. The solid colours, ramp and grid are recomputed for each pixel, while the shapes
 * of the id pattern are compared with drawn strings at one window size.
 */
#include <QTest>

#include <vector>

#include <libtez/output/testpattern.h>

using namespace Qt::StringLiterals;
using Kind = TestPattern::Kind;

// The test columns carry Kind through Qt's meta-type system. The macro has to stand at global
// scope, before the first use of the type in a column.
Q_DECLARE_METATYPE(TestPattern::Kind)

namespace {

// A packed image with three bytes per pixel and no padding between rows. The fill byte 0x5a (90)
// is neither white nor black, and the ramp misses it at both tested sizes (87 at column 18 and 91
// at column 19 of 54), so a pixel left unpainted fails its comparison.
struct Window
{
    int width = 0;
    int height = 0;
    std::vector<uchar> rgb;

    Window(int w, int h) : width(w), height(h), rgb(std::size_t(w) * std::size_t(h) * 3, 0x5a) { }
    const uchar *at(int column, int row) const
    {
        // The index is widened to size_t before multiplying. Column 2 of row 1 in a 54 pixel wide
        // window is pixel 56, byte 168.
        return rgb.data() + (std::size_t(row) * std::size_t(width) + std::size_t(column)) * 3;
    }
    bool isWhite(int column, int row) const
    {
        const uchar *p = at(column, row);
        return p[0] == 255 && p[1] == 255 && p[2] == 255;
    }
    bool isBlack(int column, int row) const
    {
        const uchar *p = at(column, row);
        return p[0] == 0 && p[1] == 0 && p[2] == 0;
    }
    // The rows from top to bottom of a part of the window, '#' white, '.' black, else '?'.
    QStringList picture(int left, int top, int columns, int rows, int step = 1) const
    {
        QStringList lines;
        // With a step above 1 only the top left pixel of each step x step block is sampled, so the
        // picture says nothing about the rest of the block. The caller keeps the sampled area
        // inside the window, as at() checks no bounds.
        for (int row = top; row < top + rows * step; row += step) {
            QString line;
            for (int column = left; column < left + columns * step; column += step)
                line += isWhite(column, row) ? u'#' : isBlack(column, row) ? u'.' : u'?';
            lines.append(line);
        }
        return lines;
    }
};

} // namespace

class tst_TestPattern : public QObject
{
    Q_OBJECT

private slots:
    void names_data();
    void names();
    void everyPattern_data();
    void everyPattern();
    void idShowsNumberUnderArrow();
};

void tst_TestPattern::names_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("known");
    QTest::addColumn<Kind>("kind");
    QTest::newRow("off") << u"off"_s << true << Kind::Off;
    // An empty name is accepted as Off but is not what name() returns for it, which is why names()
    // leaves the way back out for this row.
    QTest::newRow("empty is off") << QString() << true << Kind::Off;
    QTest::newRow("ramp") << u"ramp"_s << true << Kind::Ramp;
    QTest::newRow("id") << u"id"_s << true << Kind::Id;
    QTest::newRow("names are lower case") << u"White"_s << false << Kind::Off;
    QTest::newRow("unknown") << u"sparkle"_s << false << Kind::Off;
}

void tst_TestPattern::names()
{
    QFETCH(QString, name);
    QFETCH(bool, known);
    QFETCH(Kind, kind);
    const std::optional<Kind> parsed = TestPattern::fromName(name);
    QCOMPARE(parsed.has_value(), known);
    if (!known)
        return;
    QCOMPARE(*parsed, kind);
    if (!name.isEmpty())
        QCOMPARE(TestPattern::name(kind), name);
}

void tst_TestPattern::everyPattern_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    // The small size shows that painting copes with a window that has no room for the arrow and
    // digits of the id pattern.
    for (const QSize size : { QSize(54, 36), QSize(3, 2) }) {
        const QByteArray suffix = u" %1x%2"_s.arg(size.width()).arg(size.height()).toLatin1();
        for (const Kind kind : { Kind::White, Kind::Red, Kind::Green, Kind::Blue, Kind::Black,
                                 Kind::Ramp, Kind::Grid, Kind::Id }) {
            QTest::newRow((TestPattern::name(kind).toLatin1() + suffix).constData())
                    << kind << size.width() << size.height();
        }
    }
}

// Every pixel of every pattern is written (nothing of the buffer's old bytes is left) and holds
// what the pattern says.
void tst_TestPattern::everyPattern()
{
    QFETCH(Kind, kind);
    QFETCH(int, width);
    QFETCH(int, height);
    Window window(width, height);
    TestPattern::paint(kind, width, height, 7, window.rgb.data());

    for (int row = 0; row < height; ++row) {
        for (int column = 0; column < width; ++column) {
            const uchar *p = window.at(column, row);
            QByteArray expected;
            switch (kind) {
            case Kind::White:
                expected = QByteArray("\xff\xff\xff", 3);
                break;
            case Kind::Red:
                // The length is given because the colour contains zero bytes, at which a plain C
                // string would end.
                expected = QByteArray("\xff\x00\x00", 3);
                break;
            case Kind::Green:
                expected = QByteArray("\x00\xff\x00", 3);
                break;
            case Kind::Blue:
                expected = QByteArray("\x00\x00\xff", 3);
                break;
            case Kind::Black:
                expected = QByteArray(3, '\0');
                break;
            case Kind::Ramp: {
                // Runs from 0 in the first column to 255 in the last. In a width of 3 the middle
                // column is 127.5, rounded to 128. A width of 1 would divide by zero, so the data
                // rows must stay wider.
                const int level = qRound(column * 255.0 / (width - 1));
                expected = QByteArray(3, char(level));
                break;
            }
            case Kind::Grid:
                expected = QByteArray(3, row % 8 == 0 || column % 8 == 0 ? '\xff' : '\0');
                break;
            case Kind::Id:
            case Kind::Off:
                // Expecting the pixel itself makes the comparison below pass for the id pattern;
                // the check that counts here is that the pixel is pure white or pure black.
                expected = QByteArray(reinterpret_cast<const char *>(p), 3);
                QVERIFY2(window.isWhite(column, row) || window.isBlack(column, row),
                         qPrintable(u"pixel %1, %2"_s.arg(column).arg(row)));
                break;
            }
            QCOMPARE(QByteArray(reinterpret_cast<const char *>(p), 3), expected);
        }
    }
    if (kind == Kind::Ramp) {
        QCOMPARE(*window.at(0, height - 1), uchar(0));
        QCOMPARE(*window.at(width - 1, height - 1), uchar(255));
    }
    if (kind == Kind::Id) {
        // The point of the arrow in the middle of the top row, and nothing else there.
        const int middle = (width - 1) / 2;
        for (int column = 0; column < width; ++column) {
            // An even width has no single middle column, so the point is two pixels wide: columns
            // 26 and 27 of 54, but only column 1 of 3.
            const bool point = column == middle || (width % 2 == 0 && column == middle + 1);
            QCOMPARE(window.isWhite(column, 0), point);
        }
    }
}

// On the 54 x 36 window the fixtures are made of: the arrow in the top third, widening
// downwards, and under it the number in digits of 4 x 4 pixels per font pixel.
void tst_TestPattern::idShowsNumberUnderArrow()
{
    Window window(54, 36);
    TestPattern::paint(Kind::Id, 54, 36, 12, window.rgb.data());
    const QStringList arrow = window.picture(19, 0, 16, 12);
    const QStringList expectedArrow {
        u".......##......."_s, u"......####......"_s, u".....######....."_s,
        u"....########...."_s, u"...##########..."_s, u"..############.."_s,
        u".##############."_s, u"################"_s, u".....######....."_s,
        u".....######....."_s, u".....######....."_s, u".....######....."_s,
    };
    QCOMPARE(arrow, expectedArrow);

    // "12": 7 font pixels wide (two digits and a gap), 5 high, from (13, 14) in steps of 4.
    const QStringList digits = window.picture(13, 14, 7, 5, 4);
    const QStringList expectedDigits {
        u".#..###"_s, u"##....#"_s, u".#..###"_s, u".#..#.."_s, u"###.###"_s,
    };
    QCOMPARE(digits, expectedDigits);
    // Every font pixel is a whole 4 x 4 square, and nothing lies outside the digits.
    for (int row = 13; row < 36; ++row) {
        for (int column = 0; column < 54; ++column) {
            // Seven font pixels of 4 make 28 columns, 13 to 40, and five make 20 rows, 14 to 33.
            // The test for inside comes first in the condition below because the string lookup is
            // only valid there: pixel (17, 14) maps to row 0, character 1, which is lit.
            const bool inside = row >= 14 && row < 34 && column >= 13 && column < 41;
            const bool lit = inside
                    && expectedDigits[(row - 14) / 4][(column - 13) / 4] == u'#';
            QCOMPARE(window.isWhite(column, row), lit);
        }
    }
}

QTEST_GUILESS_MAIN(tst_TestPattern)
#include "tst_testpattern.moc"
