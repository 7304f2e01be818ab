/*
 * Translates between pattern names and kinds through one table, and paints a kind into a caller's
 * buffer, which must hold width × height × 3 bytes. Apart from Off, a pattern overwrites the whole
 * buffer, so nothing of its earlier content shows through. The Id pattern first clears to black,
 * then draws an arrow from horizontal white runs and leaves the digits to PixelFont, scaled to the
 * space below the arrow.
 */
#include "testpattern.h"

#include <algorithm>
#include <array>
#include <cstring>

#include <libtez/output/pixelfont.h>

using namespace Qt::StringLiterals;

namespace {

struct Named
{
    QStringView name;
    TestPattern::Kind kind;
};

// Read in both directions: a kind without a row here could not be chosen by name, and name() would
// report it as "off".
constexpr std::array<Named, 9> kNames { {
        { u"off", TestPattern::Kind::Off },
        { u"white", TestPattern::Kind::White },
        { u"red", TestPattern::Kind::Red },
        { u"green", TestPattern::Kind::Green },
        { u"blue", TestPattern::Kind::Blue },
        { u"black", TestPattern::Kind::Black },
        { u"ramp", TestPattern::Kind::Ramp },
        { u"grid", TestPattern::Kind::Grid },
        { u"id", TestPattern::Kind::Id },
} };

void fillColour(uchar *rgb, qsizetype pixels, uchar red, uchar green, uchar blue)
{
    // Equal channels make all bytes the same, so one memset does for white and black.
    if (red == green && green == blue) {
        std::memset(rgb, red, pixels * 3);
        return;
    }
    for (qsizetype i = 0; i < pixels; ++i, rgb += 3) {
        rgb[0] = red;
        rgb[1] = green;
        rgb[2] = blue;
    }
}

void whiteRun(uchar *rgb, int width, int row, int from, int to)
{
    from = std::clamp(from, 0, width);
    // Bounded below by the clamped start, so the length is never negative and a run wholly outside
    // the row writes nothing.
    to = std::clamp(to, from, width);
    std::memset(rgb + (qsizetype(row) * width + from) * 3, 0xFF, qsizetype(to - from) * 3);
}

} // namespace

std::optional<TestPattern::Kind> TestPattern::fromName(QStringView name)
{
    if (name.isEmpty())
        return Kind::Off;
    for (const Named &entry : kNames) {
        // The match is exact, case included: "White" finds no entry.
        if (entry.name == name)
            return entry.kind;
    }
    return std::nullopt;
}

QString TestPattern::name(Kind kind)
{
    for (const Named &entry : kNames) {
        if (entry.kind == kind)
            return entry.name.toString();
    }
    return u"off"_s;
}

void TestPattern::paint(Kind kind, int width, int height, int number, uchar *rgb)
{
    if (width <= 0 || height <= 0)
        return;
    const qsizetype pixels = qsizetype(width) * height;
    const qsizetype rowBytes = qsizetype(width) * 3;
    switch (kind) {
    case Kind::Off:
        return;
    case Kind::White:
        fillColour(rgb, pixels, 255, 255, 255);
        return;
    case Kind::Red:
        fillColour(rgb, pixels, 255, 0, 0);
        return;
    case Kind::Green:
        fillColour(rgb, pixels, 0, 255, 0);
        return;
    case Kind::Blue:
        fillColour(rgb, pixels, 0, 0, 255);
        return;
    case Kind::Black:
        fillColour(rgb, pixels, 0, 0, 0);
        return;
    case Kind::Ramp:
        // One row computed, the others copied; a window of one column is all 0.
        for (int column = 0; column < width; ++column) {
            // Adding half the divisor rounds to the nearest level: with three columns the middle
            // one gets (510 + 2) / 4 = 128. A single column is set apart because the divisor would
            // be zero.
            const int level = width > 1 ? (column * 255 * 2 + (width - 1)) / (2 * (width - 1)) : 0;
            std::memset(rgb + qsizetype(column) * 3, level, 3);
        }
        for (int row = 1; row < height; ++row)
            std::memcpy(rgb + row * rowBytes, rgb, rowBytes);
        return;
    case Kind::Grid:
        for (int row = 0; row < height; ++row) {
            if (row % 8 == 0) {
                whiteRun(rgb, width, row, 0, width);
                continue;
            }
            uchar *line = rgb + row * rowBytes;
            std::memset(line, 0, rowBytes);
            for (int column = 0; column < width; column += 8)
                std::memset(line + qsizetype(column) * 3, 0xFF, 3);
        }
        return;
    case Kind::Id:
        paintId(width, height, number, rgb);
        return;
    }
}

// An arrow in the top third, its point on the top row, and the number below it as large as it
// fits with a pixel to spare on every side: on a 54 x 36 window an arrow of 12 rows and digits
// of 20, legible from across a room. Windows of an even width get a point two pixels wide, so
// the arrow stays in the middle.
void TestPattern::paintId(int width, int height, int number, uchar *rgb)
{
    std::memset(rgb, 0, qsizetype(width) * height * 3);
    const int arrow = std::max(1, height / 3);
    // Two thirds of the arrow's rows, rounded up, widen by a pixel on each side per row: of 12
    // rows, 8 form the head and 4 the shaft.
    const int head = std::max(1, (2 * arrow + 2) / 3);
    const int left = (width - 1) / 2;
    const int right = width / 2 + 1;
    for (int row = 0; row < std::min(head, height); ++row)
        whiteRun(rgb, width, row, left - row, right + row);
    const int shaft = head / 4;
    for (int row = head; row < std::min(arrow, height); ++row)
        whiteRun(rgb, width, row, left - shaft, right + shaft);

    if (number < 1)
        return;
    const int top = arrow + std::max(1, height / 18);
    const int available = height - top - 1;
    const int textWidth = PixelFont::textWidth(number);
    // The tighter direction decides. On a 54 x 36 window, 123 is 11 font pixels wide: 52 / 11 and
    // 21 / 5 both give 4.
    const int scale = std::min((width - 2) / textWidth, available / PixelFont::kGlyphHeight);
    // Tiny windows end here too, since a zero or negative width or height left for the digits
    // yields no positive scale.
    if (scale < 1)
        return;
    const int x = (width - textWidth * scale) / 2;
    const int y = top + (available - PixelFont::kGlyphHeight * scale) / 2;
    PixelFont::paint(number, x, y, scale, rgb, width, height);
}
