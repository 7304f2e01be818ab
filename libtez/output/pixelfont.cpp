/*
 * Draws decimal numbers from a 3 x 5 bitmap table straight into packed RGB memory. Painting walks
 * the digits from the highest place down, and each set bit becomes one clipped white square, while
 * clear bits leave the window as it was. Measuring and painting share the digit count and spacing,
 * so a measured width times the scale is the painted width.
 */
#include "pixelfont.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

// Rows top first; bit 2 is the left column.
constexpr std::array<std::array<quint8, PixelFont::kGlyphHeight>, 10> kDigits { {
        { 0b111, 0b101, 0b101, 0b101, 0b111 },
        { 0b010, 0b110, 0b010, 0b010, 0b111 },
        { 0b111, 0b001, 0b111, 0b100, 0b111 },
        { 0b111, 0b001, 0b111, 0b001, 0b111 },
        { 0b101, 0b101, 0b111, 0b001, 0b001 },
        { 0b111, 0b100, 0b111, 0b001, 0b111 },
        { 0b111, 0b100, 0b111, 0b101, 0b111 },
        { 0b111, 0b001, 0b001, 0b001, 0b001 },
        { 0b111, 0b101, 0b111, 0b101, 0b111 },
        { 0b111, 0b101, 0b111, 0b001, 0b111 },
} };

int digitCount(int number)
{
    int count = 1;
    while (number >= 10) {
        number /= 10;
        ++count;
    }
    return count;
}

// A scale × scale square at (x, y), clipped to the window.
void square(int x, int y, int scale, uchar *rgb, int width, int height)
{
    const int left = std::max(x, 0);
    const int right = std::min(x + scale, width);
    // Without this, a square wholly left or right of the window would hand memset a negative
    // length, converted to a huge unsigned one.
    if (left >= right)
        return;
    for (int row = std::max(y, 0); row < std::min(y + scale, height); ++row)
        std::memset(rgb + (qsizetype(row) * width + left) * 3, 0xFF, qsizetype(right - left) * 3);
}

} // namespace

int PixelFont::textWidth(int number)
{
    const int digits = digitCount(std::max(number, 0));
    return digits * kGlyphWidth + (digits - 1) * kSpacing;
}

void PixelFont::paint(int number, int x, int y, int scale, uchar *rgb, int width, int height)
{
    if (scale <= 0)
        return;
    number = std::max(number, 0);
    const int digits = digitCount(number);
    // Place value of the leading digit: for 205 it is 100, and the loop below then picks 2, 0 and
    // 5. Ten digits need 1000000000, which still fits an int.
    int divisor = 1;
    for (int i = 1; i < digits; ++i)
        divisor *= 10;
    for (int i = 0; i < digits; ++i, divisor /= 10) {
        const auto &glyph = kDigits[std::size_t((number / divisor) % 10)];
        const int left = x + i * (kGlyphWidth + kSpacing) * scale;
        for (int row = 0; row < kGlyphHeight; ++row) {
            for (int column = 0; column < kGlyphWidth; ++column) {
                if (glyph[std::size_t(row)] & (0b100 >> column))
                    square(left + column * scale, y + row * scale, scale, rgb, width, height);
            }
        }
    }
}
