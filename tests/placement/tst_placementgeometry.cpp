/*
 * Checks the placement arithmetic on plain values: outlines, boxes and offsets go in, and
 * positions, angles or offsets come out, with no model or controller involved. An outline's
 * position is its top left corner before turning, and it turns about its centre, so for a turned
 * outline the position and the corner of its box differ; many expected numbers follow from that.
 * Each data function supplies the rows for the test function of the same name. Positions from
 * aligning, distributing and the grid are rounded to whole pixels before they are compared.
 */
#include <QTest>

#include "app/placement/placementgeometry.h"

using namespace PlacementGeometry;
using Edge = PlacementGeometry::Edge;

namespace {

// 62 x 44 outlines, the size a 54 x 36 fixture is drawn at.
Outline outline(qreal x, qreal y, qreal rotation = 0)
{
    return { QPointF(x, y), QSizeF(62, 44), rotation };
}

// Three fixtures, the third turned by 90 degrees: its box spans 229 to 273 across and 191 to
// 253 down.
QList<Outline> threeFixtures()
{
    // The third has its centre at (251, 222). Its box is 44 wide and 62 high, so it starts 9 right
    // of and 9 above the position (220, 200). The same 9 pixels turn up in the expected values
    // below.
    return { outline(100, 40), outline(300, 100), outline(220, 200, 90) };
}

// Rounds each position with wholePixels(), so that the data rows can give whole numbers even where
// the exact result is a fraction.
QList<QPoint> whole(const QList<QPointF> &positions)
{
    QList<QPoint> result;
    for (QPointF position : positions)
        result.append(wholePixels(position));
    return result;
}

} // namespace

// Several slots bear the names of the functions they test. Inside the class such a name means the
// slot, so those functions are called with their namespace in front.
class tst_PlacementGeometry : public QObject
{
    Q_OBJECT

private slots:
    void boundingBox_data();
    void boundingBox();
    void align_data();
    void align();
    void distribute_data();
    void distribute();
    void quarterTurnsComeBack();
    void translationKeepsTheGroupInTheFrame_data();
    void translationKeepsTheGroupInTheFrame();
    void snapOffset_data();
    void snapOffset();
    void snappedAngle_data();
    void snappedAngle();
    void grid_data();
    void grid();
};

void tst_PlacementGeometry::boundingBox_data()
{
    QTest::addColumn<qreal>("rotation");
    QTest::addColumn<QRectF>("box");
    QTest::newRow("upright") << 0.0 << QRectF(100, 40, 62, 44);
    // Width and height change places about the fixed centre (131, 62): the left is 131 - 22 = 109
    // and the top 62 - 31 = 31.
    QTest::newRow("quarter turn") << 90.0 << QRectF(109, 31, 44, 62);
    QTest::newRow("half turn") << 180.0 << QRectF(100, 40, 62, 44);
    // 62 cos 30 + 44 sin 30 = 75.69 across, 62 sin 30 + 44 cos 30 = 69.11 down.
    QTest::newRow("30 degrees") << 30.0 << QRectF(93.15, 27.45, 75.69, 69.11);
    // Turning the other way gives the mirror image, and its box is the same.
    QTest::newRow("negative") << -30.0 << QRectF(93.15, 27.45, 75.69, 69.11);
}

void tst_PlacementGeometry::boundingBox()
{
    QFETCH(qreal, rotation);
    QFETCH(QRectF, box);
    const QRectF computed = outline(100, 40, rotation).boundingBox();
    // The centre does not depend on the angle; turning about the corner would fail here for every
    // row but the upright one.
    QCOMPARE(computed.center(), QPointF(131, 62));
    // The expected boxes are given to two decimals, hence the tolerance of 0.01. The message
    // prints the computed box, as a bare QVERIFY would show only the condition.
    QVERIFY2(std::abs(computed.left() - box.left()) < 0.01
                     && std::abs(computed.top() - box.top()) < 0.01
                     && std::abs(computed.width() - box.width()) < 0.01
                     && std::abs(computed.height() - box.height()) < 0.01,
             qPrintable(QStringLiteral("%1 %2 %3 %4").arg(computed.left()).arg(computed.top())
                                .arg(computed.width()).arg(computed.height())));
}

void tst_PlacementGeometry::align_data()
{
    QTest::addColumn<Edge>("edge");
    QTest::addColumn<int>("key");
    QTest::addColumn<QList<QPoint>>("expected");
    // A key of -1 stands for no key; the test turns it into an empty optional.
    const auto row = [](const char *tag, Edge edge, int key, QList<QPoint> expected) {
        QTest::newRow(tag) << edge << key << expected;
    };
    // On the group's box: its left at 100, right 362, top 40, bottom 253.
    row("left", Edge::Left, -1, { { 100, 40 }, { 100, 100 }, { 91, 200 } });
    // The turned box ends at 273 and has to reach 362, so its position moves by 89, from 220 to
    // 309. The upright ones go to 362 - 62 = 300.
    row("right", Edge::Right, -1, { { 300, 40 }, { 300, 100 }, { 309, 200 } });
    // The boxes meet at 40, not the positions: the turned one gets 49 because its box starts 9
    // above.
    row("top", Edge::Top, -1, { { 100, 40 }, { 300, 40 }, { 220, 49 } });
    // The turned one has the lowest bottom, 253, and so stays; the upright ones go to 253 - 44 =
    // 209.
    row("bottom", Edge::Bottom, -1, { { 100, 209 }, { 300, 209 }, { 220, 200 } });
    // The centre line is at (100 + 362) / 2 = 231. Turning keeps the centre, so all three get the
    // same 231 - 31 = 200.
    row("horizontal centres", Edge::HorizontalCentre, -1,
        { { 200, 40 }, { 200, 100 }, { 200, 200 } });
    // The centre line is at 146.5; halves round up.
    row("vertical centres", Edge::VerticalCentre, -1,
        { { 100, 125 }, { 300, 125 }, { 220, 125 } });
    // On the key: the turned one, box 229 to 273 across, 191 to 253 down. It stays.
    row("left of the key", Edge::Left, 2, { { 229, 40 }, { 229, 100 }, { 220, 200 } });
    row("top of the key", Edge::Top, 2, { { 100, 191 }, { 300, 191 }, { 220, 200 } });
    row("bottom of the key", Edge::Bottom, 2, { { 100, 209 }, { 300, 209 }, { 220, 200 } });
    // Fixture 1 has its centre at 331, and 331 - 31 = 300 holds for the turned one too.
    row("centres on the key", Edge::HorizontalCentre, 1,
        { { 300, 40 }, { 300, 100 }, { 300, 200 } });
}

void tst_PlacementGeometry::align()
{
    QFETCH(Edge, edge);
    QFETCH(int, key);
    QFETCH(QList<QPoint>, expected);
    const auto keyIndex = key >= 0 ? std::optional<qsizetype>(key) : std::nullopt;
    QCOMPARE(whole(aligned(threeFixtures(), edge, keyIndex)), expected);
}

// The first and last box stay and those between them move until the gaps are equal. Across, the
// turned box is the middle one although it comes last in the list: it starts at 162 + 47 = 209, so
// its position is 200. Down, the middle box starts at 84 + 31.5 = 115.5, which rounds to 116.
void tst_PlacementGeometry::distribute_data()
{
    QTest::addColumn<QList<Outline>>("outlines");
    QTest::addColumn<Qt::Orientation>("along");
    QTest::addColumn<QList<QPoint>>("expected");
    // Boxes 100-162, 229-273, 300-362 across: the gaps of 67 and 27 become 47 each.
    QTest::newRow("across") << threeFixtures() << Qt::Horizontal
                            << QList<QPoint>({ { 100, 40 }, { 300, 100 }, { 200, 200 } });
    // Boxes 40-84, 100-144, 191-253 down: gaps of 31.5 each.
    QTest::newRow("down") << threeFixtures() << Qt::Vertical
                          << QList<QPoint>({ { 100, 40 }, { 300, 116 }, { 220, 200 } });
    // With two outlines there is only one gap and nothing between them to move.
    QTest::newRow("two stay") << QList<Outline>({ outline(0, 0), outline(500, 9) })
                              << Qt::Horizontal << QList<QPoint>({ { 0, 0 }, { 500, 9 } });
    // Overlapping boxes get even negative gaps: the order by left edge is kept.
    QTest::newRow("overlapping")
            << QList<Outline>({ outline(0, 0), outline(10, 0), outline(62, 0) })
            << Qt::Horizontal << QList<QPoint>({ { 0, 0 }, { 31, 0 }, { 62, 0 } });
}

void tst_PlacementGeometry::distribute()
{
    QFETCH(QList<Outline>, outlines);
    QFETCH(Qt::Orientation, along);
    QFETCH(QList<QPoint>, expected);
    // The result comes in the order of the input, not in the order along the axis. For the
    // overlapping row the widths add up to 186 in a span of 124, which makes two gaps of -31 and
    // puts the middle one at 62 - 31 = 31.
    QCOMPARE(whole(distributed(outlines, along)), expected);
}

// Two upright fixtures side by side: centres (131, 182) and (331, 182). Clockwise they go to
// (231, 82) and (231, 282); turned back they are where they were.
void tst_PlacementGeometry::quarterTurnsComeBack()
{
    // The group's box runs from 100 to 362 and 160 to 204, so the turn is about (231, 182).
    const QList<Outline> start { outline(100, 160), outline(300, 160) };
    const QList<Outline> turned = quarterTurned(start, 1);
    QCOMPARE(turned.at(0).rotation, 90.0);
    // The new centre (231, 82) less half the size, 31 and 22.
    QCOMPARE(turned.at(0).position, QPointF(200, 60));
    QCOMPARE(turned.at(1).position, QPointF(200, 260));
    // The turned group's box is again centred on (231, 182). That is why turning back lands on the
    // starting positions without the first centre being remembered.
    const QList<Outline> back = quarterTurned(turned, -1);
    QCOMPARE(back.at(0).position, QPointF(100, 160));
    QCOMPARE(back.at(1).position, QPointF(300, 160));
    QCOMPARE(back.at(1).rotation, 0.0);
    // Kept in (-180, 180].
    QCOMPARE(quarterTurned({ outline(0, 0, 180) }, 1).first().rotation, -90.0);
    // -90 - 90 gives -180, which lies outside the range and becomes 180; in the check above, 270
    // becomes -90.
    QCOMPARE(quarterTurned({ outline(0, 0, -90) }, -1).first().rotation, 180.0);
}

void tst_PlacementGeometry::translationKeepsTheGroupInTheFrame_data()
{
    QTest::addColumn<QPointF>("asked");
    QTest::addColumn<QPointF>("allowed");
    // The group's box: 100 to 362 across, 40 to 253 down, in a 640 x 360 frame.
    QTest::newRow("inside") << QPointF(10, -20) << QPointF(10, -20);
    QTest::newRow("past the left") << QPointF(-400, 0) << QPointF(-100, 0);
    // What is left to the frame's edges: 640 - 362 = 278 across and 360 - 253 = 107 down.
    QTest::newRow("past the right and bottom") << QPointF(400, 400) << QPointF(278, 107);
    // One pixel too far is cut to the 40 there are above the group.
    QTest::newRow("past the top") << QPointF(0, -41) << QPointF(0, -40);
}

void tst_PlacementGeometry::translationKeepsTheGroupInTheFrame()
{
    QFETCH(QPointF, asked);
    QFETCH(QPointF, allowed);
    // The range is a rectangle of allowed translations, here -100 to 278 across and -40 to 107
    // down. Clamping each coordinate to it keeps the box inside the frame.
    const QRectF range =
            translationRange(PlacementGeometry::boundingBox(threeFixtures()), QSizeF(640, 360));
    QCOMPARE(clampTranslation(asked, range), allowed);
    // Without a frame nothing limits it.
    QCOMPARE(clampTranslation(asked, translationRange(QRectF(0, 0, 10, 10), QSizeF())), asked);
}

void tst_PlacementGeometry::snapOffset_data()
{
    QTest::addColumn<QRectF>("box");
    QTest::addColumn<qreal>("grid");
    QTest::addColumn<QPointF>("direction");
    QTest::addColumn<QPointF>("offset");
    // A 640 x 360 frame with one other box at 300..362 across, 100..144 down.
    QTest::newRow("nothing near") << QRectF(100, 200, 62, 44) << 0.0 << QPointF() << QPointF(0, 0);
    // Offsets of 12 and 20 are both taken. In the row above, the box's top at 200 is also 20 away
    // from the frame's centre line at 180 and stays: edges do not snap to that line.
    QTest::newRow("the frame's left and top edges")
            << QRectF(12, 20, 62, 44) << 0.0 << QPointF() << QPointF(-12, -20);
    QTest::newRow("the frame's right edge") << QRectF(570, 200, 62, 44) << 0.0 << QPointF()
                                            << QPointF(8, 0);
    // The box's centre is at (311, 182) and goes to (320, 180). Its left edge is 20 short of the
    // other box at 300, which is further than 9 and so does not count.
    QTest::newRow("the frame's centre lines")
            << QRectF(280, 160, 62, 44) << 0.0 << QPointF() << QPointF(9, -2);
    // The right edge at 292 goes to 300, while down the top at 110 goes to the other's top at 100:
    // the two directions snap independently.
    QTest::newRow("the other's left edge meets my right")
            << QRectF(230, 110, 62, 44) << 0.0 << QPointF() << QPointF(8, -10);
    QTest::newRow("the nearer of two lines") << QRectF(355, 200, 62, 44) << 0.0 << QPointF()
                                             << QPointF(7, 0);
    // Down, the bottom edge wins: 64 is 14 from the line at 50, while the top at 20 is 20 from the
    // line at 0.
    QTest::newRow("a grid of 50") << QRectF(104, 20, 62, 44) << 50.0 << QPointF()
                                  << QPointF(-4, -14);
    // Moving right from a line it sits on: the pull back to it does not count.
    QTest::newRow("not against the move") << QRectF(239, 200, 62, 44) << 0.0 << QPointF(1, 0)
                                          << QPointF(0, 0);
    // The right edge is at 299 and the line at 300 lies ahead of the move, so the pull counts.
    QTest::newRow("with the move") << QRectF(237, 200, 62, 44) << 0.0 << QPointF(1, 0)
                                   << QPointF(1, 0);
}

void tst_PlacementGeometry::snapOffset()
{
    QFETCH(QRectF, box);
    QFETCH(qreal, grid);
    QFETCH(QPointF, direction);
    QFETCH(QPointF, offset);
    // The targets combine the frame, the other box and, when it is not 0, the grid.
    const SnapTargets targets = snapTargets(QSizeF(640, 360), { QRectF(300, 100, 62, 44) }, grid);
    QCOMPARE(PlacementGeometry::snapOffset(box, targets, 25, direction), offset);
}

void tst_PlacementGeometry::snappedAngle_data()
{
    QTest::addColumn<qreal>("angle");
    QTest::addColumn<qreal>("snapped");
    QTest::newRow("42 stays") << 42.0 << 42.0;
    // 1.5 degrees away is near enough; 42, which is 3 away from 45, is not.
    QTest::newRow("43.5 to 45") << 43.5 << 45.0;
    QTest::newRow("46.5 to 45") << 46.5 << 45.0;
    // The limit itself is excluded: only angles less than 2 degrees away are pulled.
    QTest::newRow("exactly 2 away stays") << 47.0 << 47.0;
    QTest::newRow("negative") << -88.5 << -90.0;
}

void tst_PlacementGeometry::snappedAngle()
{
    QFETCH(qreal, angle);
    QFETCH(qreal, snapped);
    QCOMPARE(PlacementGeometry::snappedAngle(angle), snapped);
}

// The outlines fill the cells row by row in list order, each centred in its cell. In the first row
// set the cells are 62 + 10 = 72 apart and an upright outline sits (62 - 44) / 2 = 9 below its
// cell's top: 40 + 9 = 49, then 49 + 72 = 121.
void tst_PlacementGeometry::grid_data()
{
    QTest::addColumn<GridShape>("shape");
    QTest::addColumn<QList<QPoint>>("expected");
    // Five fixtures whose group box starts at (0, 40); cells as large as the largest box across
    // and down (62 x 62, from the upright ones and the turned one).
    QTest::newRow("three columns, spacing 10")
            << GridShape { 3, 0, QSizeF(10, 10), {} }
            << QList<QPoint>({ { 0, 49 }, { 72, 49 }, { 144, 49 }, { 0, 121 }, { 72, 121 } });
    // A count of 0 is worked out from the other one: five outlines in two rows need three columns.
    // The second row is at 49 + 62 + 5 = 116.
    QTest::newRow("two rows, columns as needed")
            << GridShape { 0, 2, QSizeF(0, 5), {} }
            << QList<QPoint>({ { 0, 49 }, { 62, 49 }, { 124, 49 }, { 0, 116 }, { 62, 116 } });
    // A 400 x 200 rectangle at (0, 100) in 2 x 3 cells of 200 x 66.7, each centred.
    QTest::newRow("into a rectangle")
            << GridShape { 2, 0, {}, QRectF(0, 100, 400, 200) }
            << QList<QPoint>({ { 69, 111 }, { 269, 111 }, { 69, 178 }, { 269, 178 }, { 69, 245 } });
}

void tst_PlacementGeometry::grid()
{
    QFETCH(GridShape, shape);
    QFETCH(QList<QPoint>, expected);
    // The fourth outline gives the group's left edge at 0 and the first and third its top at 40.
    // The turned one comes last and still gets the same position as an upright one in its cell
    // would, because the centres are what is placed.
    const QList<Outline> five { outline(100, 40), outline(300, 100), outline(400, 40),
                                outline(0, 300), outline(220, 200, 90) };
    // In the rectangle the first centre is at (100, 133.3), which gives (69, 111.3); the last
    // row's top is 100 + 166.7 - 22 = 244.7, rounded to 245.
    QCOMPARE(whole(PlacementGeometry::grid(five, shape)), expected);
}

QTEST_GUILESS_MAIN(tst_PlacementGeometry)
#include "tst_placementgeometry.moc"
