#pragma once

#include <QtGlobal>

#include <libtez/tez_export.h>

/// A built-in 3 x 5 font of the ten digits, for numbers painted into fixture windows in the
/// frame path (where text layout and painters have no place): each font pixel becomes a square
/// of scale × scale window pixels, white on whatever the window holds.
///
/// Stateless; any thread. Allocates nothing.
class TEZ_EXPORT PixelFont
{
public:
    static constexpr int kGlyphWidth = 3;
    static constexpr int kGlyphHeight = 5;
    /// Font pixels between two digits.
    static constexpr int kSpacing = 1;

    /// Width in font pixels of the decimal digits of number (0 or more).
    static int textWidth(int number);

    /// Paints number's digits with the top-left corner at (x, y) in a window of width × height
    /// packed RGB pixels (rows top first, no padding); what falls outside is left out.
    static void paint(int number, int x, int y, int scale, uchar *rgb, int width, int height);
};
