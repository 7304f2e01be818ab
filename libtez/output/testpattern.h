#pragma once

#include <QString>
#include <QStringView>

#include <optional>

#include <libtez/tez_export.h>

/// The test patterns a fixture can show instead of its window of the video, by the names the
/// bus carries, and their painting straight into a fixture's packed RGB buffer.
///
/// Stateless; any thread. paint() allocates nothing and needs no picture, so a fixture that
/// shows a pattern skips the sampling of the frame altogether.
class TEZ_EXPORT TestPattern
{
public:
    enum class Kind : quint8 {
        Off, ///< no pattern: the picture shows
        White,
        Red,
        Green,
        Blue,
        Black,
        Ramp, ///< grey from 0 at the left column to 255 at the right one
        Grid, ///< white lines of one pixel on every eighth row and column, from 0, on black
        Id, ///< the fixture's number and an arrow pointing to its top, white on black
    };

    /// The pattern of a name ("off", "white", ... "id"; an empty name is "off"), or nothing
    /// for a name that is not one.
    static std::optional<Kind> fromName(QStringView name);
    static QString name(Kind kind);

    /// Fills width × height packed RGB pixels (rows top first, no padding) with the pattern;
    /// number is what Id shows (the digits are left out when below 1 or when they do not fit,
    /// the arrow is always there). Off leaves the pixels as they are.
    static void paint(Kind kind, int width, int height, int number, uchar *rgb);

private:
    static void paintId(int width, int height, int number, uchar *rgb);
};
