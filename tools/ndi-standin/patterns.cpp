/*
 * Paints test frames, four bytes per pixel, into a buffer the caller owns. paintPattern() picks a
 * still picture computed from the coordinates or a moving one computed from the frame number.
 * Nothing is kept between calls, so equal arguments give equal pixels. Rows are found by stride,
 * which must be at least 4 x width; bytes beyond the width are left alone.
 */
#include "patterns.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace NdiStandin {

namespace {

// Pattern a: every pixel tells its own coordinates, so a receiver can check where a byte came
// from. Pattern b is its complement (alpha stays opaque).
void paintStatic(bool complement, uint8_t *pixels, int width, int height, int stride)
{
    // XOR with 255 turns a value v into 255 - v.
    const uint8_t flip = complement ? 255 : 0;
    for (int y = 0; y < height; ++y) {
        uint8_t *row = pixels + qsizetype(y) * stride;
        for (int x = 0; x < width; ++x) {
            row[4 * x + 0] = uint8_t(x % 256) ^ flip;
            row[4 * x + 1] = uint8_t(y % 256) ^ flip;
            // The third byte holds the 256-pixel block, column in the high four bits and row in
            // the low four. Pixel (1000, 300) gives 232, 44, 49, and coordinates repeat only after
            // 4096.
            row[4 * x + 2] = uint8_t(16 * ((x / 256) % 16) + (y / 256) % 16) ^ flip;
            row[4 * x + 3] = 255;
        }
    }
}

// 3 x 5 glyphs of the ten digits, one row per 3 bits, top row first.
constexpr std::array<std::array<uint8_t, 5>, 10> kDigits = { {
        { 7, 5, 5, 5, 7 }, { 2, 6, 2, 2, 7 }, { 7, 1, 7, 4, 7 }, { 7, 1, 7, 1, 7 },
        { 5, 5, 7, 1, 1 }, { 7, 4, 7, 1, 7 }, { 7, 4, 7, 5, 7 }, { 7, 1, 1, 1, 1 },
        { 7, 5, 7, 5, 7 }, { 7, 5, 7, 1, 7 },
} };

void fillRect(uint8_t *pixels, int width, int height, int stride, int x0, int y0, int w, int h,
              uint32_t bgra)
{
    // Clipping lets callers pass rectangles that reach past the frame, such as a long number on a
    // small picture.
    const int x1 = std::min(width, x0 + w);
    const int y1 = std::min(height, y0 + h);
    for (int y = std::max(0, y0); y < y1; ++y) {
        uint8_t *row = pixels + qsizetype(y) * stride;
        for (int x = std::max(0, x0); x < x1; ++x) {
            row[4 * x + 0] = uint8_t(bgra);
            row[4 * x + 1] = uint8_t(bgra >> 8);
            row[4 * x + 2] = uint8_t(bgra >> 16);
            row[4 * x + 3] = uint8_t(bgra >> 24);
        }
    }
}

// Eight colour bars scrolling to the right, and the frame number in the top left corner.
void paintMotion(uint8_t *pixels, int width, int height, int stride, uint64_t frameNumber)
{
    constexpr std::array<uint32_t, 8> bars = { 0xffffffff, 0xff00ffff, 0xffffff00, 0xff00ff00,
                                               0xffff00ff, 0xff0000ff, 0xffff0000, 0xff000000 };
    // At least 1, so that frames narrower than 8 pixels do not divide by zero.
    const int barWidth = std::max(1, width / int(bars.size()));
    const int shift = int((frameNumber * 4) % uint64_t(barWidth * int(bars.size())));
    for (int y = 0; y < height; ++y) {
        uint8_t *row = pixels + qsizetype(y) * stride;
        for (int x = 0; x < width; ++x) {
            // Adding a full period keeps the sum positive. At width 1920 and frame 60 the shift is
            // 240, so x = 0 shows bar 7 and x = 240 shows bar 0.
            const uint32_t colour = bars[((x + barWidth * int(bars.size()) - shift) / barWidth)
                                         % bars.size()];
            row[4 * x + 0] = uint8_t(colour);
            row[4 * x + 1] = uint8_t(colour >> 8);
            row[4 * x + 2] = uint8_t(colour >> 16);
            row[4 * x + 3] = 255;
        }
    }

    const int scale = std::max(1, height / 90);
    char text[24];
    const int length = std::snprintf(text, sizeof text, "%llu", (unsigned long long)frameNumber);
    // Each digit takes four cells, three plus a gap, after one cell of margin.
    fillRect(pixels, width, height, stride, 0, 0, (length * 4 + 1) * scale, 7 * scale,
             0xff000000);
    for (int i = 0; i < length; ++i) {
        const auto &glyph = kDigits[size_t(text[i] - '0')];
        for (int gy = 0; gy < 5; ++gy) {
            for (int gx = 0; gx < 3; ++gx) {
                // Bit 4 is the left column: a row of 6 lights the first two cells.
                if (glyph[size_t(gy)] & (4 >> gx))
                    fillRect(pixels, width, height, stride, (1 + i * 4 + gx) * scale,
                             (1 + gy) * scale, scale, scale, 0xffffffff);
            }
        }
    }
}

} // namespace

void paintPattern(Pattern pattern, uint8_t *pixels, int width, int height, int stride,
                  uint64_t frameNumber)
{
    // Only Motion uses frameNumber.
    switch (pattern) {
    case Pattern::A:
        paintStatic(false, pixels, width, height, stride);
        break;
    case Pattern::B:
        paintStatic(true, pixels, width, height, stride);
        break;
    case Pattern::Motion:
        paintMotion(pixels, width, height, stride, frameNumber);
        break;
    }
}

} // namespace NdiStandin
