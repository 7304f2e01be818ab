#include "pixelwindow.h"
#include "windowgeometry_p.h"

#include <QtEndian>
#include <QTransform>

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include <libtez/output/bilinearsampler.h>

namespace {

// How a smooth transform of the whole frame makes its picture: matrices that are, by Qt's own
// fuzzy classification, the identity or a quarter turn move pixels without filtering; every
// other rotation is sampled bilinearly, with the frame's edges antialiased.
enum class Mapping { Copy, Turn90, Turn180, Turn270, Sample };

// One pixel's memory bytes blue, green, red, alpha (read little-endian) as red, green, blue in
// the three low bytes.
inline quint32 rgbOf(quint32 bgra)
{
    return ((bgra >> 16) & 0xFF) | (bgra & 0xFF00) | ((bgra & 0xFF) << 16);
}

#if defined(__x86_64__) || defined(__i386__)
// Eight adjacent pixels at a time by byte shuffles; returns how many it converted.
__attribute__((target("avx2"))) int convertAdjacentAvx2(const uchar *source, uchar *target,
                                                        int count)
{
    const __m256i toRgb = _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1,
                                           2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
    int i = 0;
    for (; i + 8 <= count; i += 8, source += 32, target += 24) {
        const __m256i rgb = _mm256_shuffle_epi8(
                _mm256_loadu_si256(reinterpret_cast<const __m256i *>(source)), toRgb);
        alignas(32) uchar packed[32];
        _mm256_store_si256(reinterpret_cast<__m256i *>(packed), rgb);
        std::memcpy(target, packed, 12);
        std::memcpy(target + 12, packed + 16, 12);
    }
    return i;
}
#endif

// count pixels from 32-bit BGRA (step bytes apart, possibly negative) to packed RGB.
void convertRun(const uchar *source, qsizetype step, uchar *target, int count)
{
    int i = 0;
#if defined(__x86_64__) || defined(__i386__)
    if (step == 4 && BilinearSampler::kernel() == BilinearSampler::Kernel::Avx2) {
        i = convertAdjacentAvx2(source, target, count);
        source += qsizetype(i) * 4;
        target += qsizetype(i) * 3;
    }
#endif
    if (step == 4) {
        // Four pixels at a time as three whole words: the hot path of unturned windows.
        for (; i + 4 <= count; i += 4, source += 16, target += 12) {
            const quint32 p0 = rgbOf(qFromLittleEndian<quint32>(source));
            const quint32 p1 = rgbOf(qFromLittleEndian<quint32>(source + 4));
            const quint32 p2 = rgbOf(qFromLittleEndian<quint32>(source + 8));
            const quint32 p3 = rgbOf(qFromLittleEndian<quint32>(source + 12));
            qToLittleEndian<quint32>(p0 | (p1 << 24), target);
            qToLittleEndian<quint32>((p1 >> 8) | (p2 << 16), target + 4);
            qToLittleEndian<quint32>((p2 >> 16) | (p3 << 8), target + 8);
        }
    }
    for (; i < count; ++i, source += step, target += 3) {
        target[0] = source[2];
        target[1] = source[1];
        target[2] = source[0];
    }
}

// Asks for the frame lines of area (frame pixels, inside the frame) before they are read. A fresh
// frame is in no cache, and a window's rows lie a frame's stride apart, too far for the
// processor to fetch ahead by itself: requested together, the misses overlap.
void prefetchLines(const QImage &frame, const QRect &area)
{
    constexpr qsizetype kLine = 64;
    const qsizetype first = (qsizetype(area.left()) * 4) & ~(kLine - 1);
    const qsizetype last = qsizetype(area.right()) * 4 + 3;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const uchar *line = frame.constScanLine(y);
        for (qsizetype offset = first; offset <= last; offset += kLine)
            __builtin_prefetch(line + offset);
    }
}

} // namespace

PixelWindow::PixelWindow() = default;

PixelWindow::~PixelWindow() = default;

bool PixelWindow::prepare(QSize windowSize)
{
    const int windowWidth = windowSize.width();
    const int windowHeight = windowSize.height();
    if (windowWidth <= 0 || windowHeight <= 0 || qint64(windowWidth) * windowHeight > kMaxPixels) {
        m_pixels.clear();
        return false;
    }
    // Keeps its capacity: the same window size never reallocates.
    m_pixels.resize(std::size_t(windowWidth) * std::size_t(windowHeight) * 3);
    return true;
}

bool PixelWindow::render(const QImage &frame, const WindowGeometry &geometry)
{
    if (!prepare(geometry.windowSize))
        return false;
    const int windowWidth = geometry.windowSize.width();
    const int windowHeight = geometry.windowSize.height();

    const QRect region = geometry.region;
    const int width = region.width();
    const int height = region.height();
    // Only the top-left window-sized part of the turned region is shown; a region smaller than
    // the window leaves the rest black.
    const QSize covered(std::clamp(width, 0, windowWidth), std::clamp(height, 0, windowHeight));
    const int frameWidth = frame.width();
    const int frameHeight = frame.height();

    Mapping mapping = Mapping::Copy;
    QSize picture;
    QPoint origin;
    QTransform matrix;
    if (covered.isEmpty() || frame.depth() != 32) {
        // Nothing of the frame shows.
    } else if (geometry.rotation == 0.0f) {
        // No turn leaves the frame as it is (QTransform::rotate(0) is a no-op), and the window
        // is cut out at the region's own corner.
        picture = frame.size();
        origin = region.topLeft();
    } else {
        // The turn about the region's centre, placed as the whole-frame transform places its
        // picture: QImage::trueMatrix moves the bounding box of the turned frame to start at
        // the integer corner below its top-left, and the window is cut out around the point
        // where the centre went.
        const float angle = std::isfinite(geometry.rotation) ? geometry.rotation : 0.0f;
        const double centreX = region.left() + width / 2.0;
        const double centreY = region.top() + height / 2.0;
        QTransform turn;
        turn.translate(centreX, centreY);
        turn.rotate(-angle);
        turn.translate(-centreX, -centreY);
        matrix = QImage::trueMatrix(turn, frameWidth, frameHeight);
        const QPointF centre = matrix.map(QPointF(centreX, centreY));
        origin = QPoint(truncatedCoordinate(centre.x() - width / 2.0),
                        truncatedCoordinate(centre.y() - height / 2.0));

        if (matrix.type() <= QTransform::TxScale) {
            if (matrix.type() == QTransform::TxNone) {
                picture = frame.size();
            } else if (matrix.m11() == -1. && matrix.m22() == -1.) {
                mapping = Mapping::Turn180;
                picture = frame.size();
            } else {
                // Within 1e-12 of a half turn or of no turn, but not exactly: sampled as such.
                mapping = Mapping::Sample;
                picture = QSize(qRound(qAbs(matrix.m11()) * frameWidth),
                                qRound(qAbs(matrix.m22()) * frameHeight));
            }
        } else if (matrix.type() <= QTransform::TxRotate && matrix.m11() == 0
                   && matrix.m22() == 0 && matrix.m12() == 1. && matrix.m21() == -1.) {
            mapping = Mapping::Turn90;
            picture = QSize(frameHeight, frameWidth);
        } else if (matrix.type() <= QTransform::TxRotate && matrix.m11() == 0
                   && matrix.m22() == 0 && matrix.m12() == -1. && matrix.m21() == 1.) {
            mapping = Mapping::Turn270;
            picture = QSize(frameHeight, frameWidth);
        } else {
            mapping = Mapping::Sample;
            picture = matrix.mapRect(QRectF(0, 0, frameWidth, frameHeight)).toAlignedRect().size();
        }
    }

    // The part of the window that shows the picture; everything else is black.
    const QRect shown = QRect(origin, covered).intersected(QRect(QPoint(0, 0), picture));
    if (shown.isEmpty()) {
        std::memset(m_pixels.data(), 0, m_pixels.size());
        paintHighlight(windowWidth, windowHeight, geometry.highlight);
        return true;
    }
    const qsizetype rowBytes = qsizetype(windowWidth) * 3;
    if (mapping == Mapping::Sample) {
        // The sampler writes every pixel of the covered part (black where the frame does not
        // reach); the rest of the window is black.
        const qsizetype coveredBytes = qsizetype(covered.width()) * 3;
        for (int row = 0; row < covered.height(); ++row) {
            std::memset(m_pixels.data() + row * rowBytes + coveredBytes, 0,
                        rowBytes - coveredBytes);
        }
        std::memset(m_pixels.data() + covered.height() * rowBytes, 0,
                    (windowHeight - covered.height()) * rowBytes);
        BilinearSampler::render(frame, matrix, origin, covered, m_pixels.data(), rowBytes);
        paintHighlight(windowWidth, windowHeight, geometry.highlight);
        return true;
    }

    const qsizetype frameStride = frame.bytesPerLine();
    const int firstColumn = shown.left() - origin.x();
    const int lastColumn = shown.right() - origin.x() + 1;
    const int firstRow = shown.top() - origin.y();
    const int lastRow = shown.bottom() - origin.y() + 1;
    // The frame pixel that pixel (x, y) of the turned picture shows.
    const auto sourceOf = [&](int x, int y) {
        switch (mapping) {
        case Mapping::Turn180:
            return QPoint(frameWidth - 1 - x, frameHeight - 1 - y);
        case Mapping::Turn90:
            return QPoint(y, frameHeight - 1 - x);
        case Mapping::Turn270:
            return QPoint(frameWidth - 1 - y, x);
        case Mapping::Copy:
        case Mapping::Sample:
            break;
        }
        return QPoint(x, y);
    };
    const QRect source =
            QRect(sourceOf(shown.left(), shown.top()), sourceOf(shown.right(), shown.bottom()))
                    .normalized();
    prefetchLines(frame, source);
    qsizetype step = 4;
    switch (mapping) {
    case Mapping::Turn180:
        step = -4;
        break;
    case Mapping::Turn90:
        step = -frameStride;
        break;
    case Mapping::Turn270:
        step = frameStride;
        break;
    case Mapping::Copy:
    case Mapping::Sample:
        break;
    }
    for (int row = 0; row < windowHeight; ++row) {
        uchar *out = m_pixels.data() + row * rowBytes;
        if (row < firstRow || row >= lastRow) {
            std::memset(out, 0, rowBytes);
            continue;
        }
        std::memset(out, 0, qsizetype(firstColumn) * 3);
        std::memset(out + lastColumn * 3, 0, (windowWidth - lastColumn) * 3);
        // Pixel (x, y) of the turned picture at the run's first column.
        const QPoint first = sourceOf(origin.x() + firstColumn, origin.y() + row);
        const uchar *from = frame.constScanLine(first.y()) + qsizetype(first.x()) * 4;
        convertRun(from, step, out + firstColumn * 3, lastColumn - firstColumn);
    }
    paintHighlight(windowWidth, windowHeight, geometry.highlight);
    return true;
}

void PixelWindow::paintHighlight(int width, int height, bool highlight)
{
    if (!highlight)
        return;
    // A two-pixel frame around the window and a filled 6 × 6 square in its top-left corner,
    // which shows which way up the fixture is.
    const auto white = [this, width](int row, int from, int to) {
        from = std::clamp(from, 0, width);
        to = std::clamp(to, from, width);
        std::memset(m_pixels.data() + (qsizetype(row) * width + from) * 3, 0xFF,
                    qsizetype(to - from) * 3);
    };
    for (int row = 0; row < height; ++row) {
        if (row < 2 || row >= height - 2) {
            white(row, 0, width);
            continue;
        }
        white(row, 0, row < 6 ? 6 : 2);
        white(row, width - 2, width);
    }
}
