#pragma once

#include <QByteArray>
#include <QImage>
#include <QRect>

#include <libtez/output/windowgeometry.h>

/// The reference for PixelWindow: the straightforward method that transforms the whole frame
/// smoothly about the region's centre, cuts the region out of the result and converts its
/// top-left window-sized part. Slow by design; used by the tests as the oracle and by the
/// benchmark as the baseline. Any thread; no state.
class LiteralWindow
{
public:
    /// The rect-sized region of image centred on rect's centre, turned clockwise by angle
    /// degrees about that centre and delivered upright.
    static QImage rotate(const QImage &image, const QRect &rect, float angle);

    /// windowSize width × height × 3 RGB bytes; window pixels that the region does not cover
    /// are black.
    static QByteArray render(const QImage &frame, const WindowGeometry &geometry);

    /// The second half of render(): the top-left window-sized part of the turned region, as RGB
    /// with the highlight.
    static QByteArray convert(const QImage &turned, QSize windowSize, bool highlight);
};
