#pragma once

#include <QByteArrayView>
#include <QImage>

#include <vector>

#include <libtez/output/windowgeometry.h>
#include <libtez/tez_export.h>

/// Turns one fixture's window of a video frame into the bytes the fixture shows: cuts the
/// region out, turns it upright by the rotation, converts 32-bit BGRA to RGB (three bytes per
/// pixel, rows top first, no padding) and paints the highlight. The result equals smoothly
/// transforming the whole frame about the region's centre and cutting the window out of it,
/// but only the window's own pixels are computed. Parts of the region outside the frame, and
/// window pixels that a region smaller than the window does not cover, are black.
///
/// Owned by one fixture; not thread-safe. The fixture's pool job calls render() with the
/// fixture's pixel lock held and its transmission reads pixels() under the same lock; any pool
/// thread may do so. The frame is only read, never copied. The buffers are kept between frames,
/// so a frame whose geometry did not change allocates nothing.
class TEZ_EXPORT PixelWindow
{
public:
    /// The most pixels one data packet can carry: a UDP payload of 65 507 bytes less the 46
    /// bytes of headers, three bytes per pixel.
    static constexpr int kMaxPixels = 21820;

    PixelWindow();
    ~PixelWindow();
    Q_DISABLE_COPY_MOVE(PixelWindow)

    /// Fills the pixel buffer from frame, which is expected as 32-bit BGRA in memory (another
    /// depth gives a black window). Returns false, with an empty buffer, when there is nothing
    /// to send: the window is empty (no resolution known yet) or larger than kMaxPixels.
    [[nodiscard]] bool render(const QImage &frame, const WindowGeometry &geometry);
    /// Sizes the buffer for a window of windowSize without filling it, for pixels made
    /// without a frame (the output controls'). Returns false, with an empty buffer, as
    /// render() does.
    [[nodiscard]] bool prepare(QSize windowSize);
    /// The buffer of the last render() or prepare(), to be changed in place.
    uchar *data() { return m_pixels.data(); }

    /// The bytes of the last render(): windowSize width × height × 3.
    QByteArrayView pixels() const
    {
        return QByteArrayView(m_pixels.data(), qsizetype(m_pixels.size()));
    }

private:
    void paintHighlight(int width, int height, bool highlight);

    std::vector<uchar> m_pixels;
};
