/*
 * Renders small windows out of test frames and checks the resulting RGB bytes, mostly against a
 * slow reference that turns the whole frame and then cuts the window out of it. A case starts as
 * settings, which WindowGeometry turns into a region of the frame; PixelWindow renders that region
 * and exposes the bytes through pixels(). The sampling kernel is state shared by the whole
 * process, so a test that forces one puts the previous one back when it ends. Other cases cover
 * geometry arithmetic, the highlight, refused sizes, degenerate input, allocations and rendering
 * from several threads.
 */
#include <QScopeGuard>
#include <QTest>
#include <QThreadPool>

#include <atomic>
#include <cmath>
#include <limits>

#include <libtez/output/bilinearsampler.h>
#include <libtez/output/pixelwindow.h>
#include <libtez/output/windowgeometry.h>

#include "literalwindow.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// The feature test is nested rather than joined with && because a compiler without __has_feature
// could not parse the call, even behind a defined() check. Compilers without it announce the
// address sanitizer through the macro tested below.
#define TEZ_HAVE_ALLOCATION_HOOKS 1
#endif
#elif defined(__SANITIZE_ADDRESS__)
#define TEZ_HAVE_ALLOCATION_HOOKS 1
#endif
#ifdef TEZ_HAVE_ALLOCATION_HOOKS
#include <sanitizer/allocator_interface.h>
#endif

using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(BilinearSampler::Kernel)

namespace {

#ifdef TEZ_HAVE_ALLOCATION_HOOKS
// Counts the heap allocations of the current thread while counting is on.
thread_local bool t_counting = false;
// Per thread, like the flag, so that allocations of other threads neither disturb the count nor
// race on it.
thread_local int t_allocations = 0;

// Once installed, this runs for the heap allocations of the whole process, so it must not allocate
// itself and does nothing while the flag is off.
void countAllocation(const volatile void *, std::size_t)
{
    if (t_counting)
        ++t_allocations;
}

// Hooks are installed as a pair; frees are of no interest to the count.
void ignoreFree(const volatile void *) { }
#endif

// A frame whose neighbouring pixels differ in every channel, so that a sampling position off
// by a fraction of a pixel shows: a gradient, a hash and a checkerboard.
QImage patternFrame(int width, int height, uchar alpha = 0xFF)
{
    // Format_ARGB32 stores a pixel as one 32-bit number, so on a little-endian machine the bytes
    // lie as blue, green, red, alpha. Colours are not premultiplied: a lower alpha leaves the
    // other three channels as they are.
    QImage frame(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y) {
        uchar *line = frame.scanLine(y);
        for (int x = 0; x < width; ++x) {
            uchar *pixel = line + x * 4;
            // The casts wrap modulo 256: the gradient starts over every 64 columns, while the hash
            // and the 3 x 2 pixel checkerboard keep such columns distinguishable.
            pixel[0] = uchar(x * 4 + y);
            pixel[1] = uchar((x * 73 + y * 151) ^ (x * y));
            pixel[2] = ((x / 3 + y / 2) % 2) ? 0xE0 : 0x20;
            pixel[3] = alpha;
        }
    }
    return frame;
}

// Builds a geometry around a centre given in frame pixels, whichever way the window is positioned.
// It fills in both the absolute position and the relative coordinates, and regionRect picks by the
// flag. Zoom only matters for relative windows.
WindowGeometry placed(QSize frameSize, QSize windowSize, QPoint centre, bool absolute,
                      float rotation, float zoom, bool highlight = false)
{
    FixtureSettings settings;
    settings.rotation = rotation;
    settings.zoom = zoom;
    // Takes off the 4 pixels that regionRect adds to absolute positions. For centre (30, 22) and a
    // 13 x 8 window the position is (20, 14), so the region starts at (24, 18), which is the
    // centre less half the window (6, 4).
    settings.position = centre - QPoint(windowSize.width() / 2, windowSize.height() / 2)
            - QPoint(4, 4);
    const QPointF relative(double(centre.x()) / frameSize.width(),
                           double(centre.y()) / frameSize.height());
    WindowGeometry geometry;
    geometry.region =
            WindowGeometry::regionRect(settings, windowSize, absolute, relative, frameSize);
    geometry.windowSize = windowSize;
    geometry.rotation = rotation;
    geometry.highlight = highlight;
    return geometry;
}

// The largest difference of one channel between two equally long pixel buffers.
int largestDifference(QByteArrayView a, QByteArrayView b)
{
    // Only the length of a is looked at, so b must be at least as long. The casts to uchar matter
    // where char is signed: 0xFF against 0x01 would otherwise count as 2 instead of 254.
    int largest = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        largest = std::max(largest, std::abs(int(uchar(a[i])) - int(uchar(b[i]))));
    return largest;
}

} // namespace

// QTest runs each slot once per row of the _data slot of the same name, or just once if there is
// none. A failing check returns from the slot, so anything that must be undone needs a scope
// guard.
class tst_PixelWindow : public QObject
{
    Q_OBJECT

private slots:
    void regionRect_data();
    void regionRect();
    void rotationCode_data();
    void rotationCode();
    void matchesWholeFrameTransform_data();
    void matchesWholeFrameTransform();
    void absoluteWindowReadsItsRegion();
    void samplerMatrices_data();
    void samplerMatrices();
    void highlight_data();
    void highlight();
    void nothingToSend_data();
    void nothingToSend();
    void degenerateRegionIsBlack_data();
    void degenerateRegionIsBlack();
    void steadyStateAllocatesNothing_data();
    void steadyStateAllocatesNothing();
    void windowsRenderInParallel();
};

// Pins down the integer arithmetic of the region. An absolute window is its position plus 4
// pixels, at the window's own size; a relative one is the window size times zoom, centred on the
// relative point of the frame, with fractions cut off at each step.
void tst_PixelWindow::regionRect_data()
{
    QTest::addColumn<QPoint>("position");
    QTest::addColumn<float>("zoom");
    QTest::addColumn<QSize>("windowSize");
    QTest::addColumn<bool>("absolute");
    QTest::addColumn<QPointF>("relative");
    QTest::addColumn<QSize>("frameSize");
    QTest::addColumn<QRect>("expected");

    const QSize hd(1920, 1080);
    // Status coordinates of 32768 of 65535, divided in single precision as the status does.
    const QPointF middle(double(32768.0f / 65535.0f), double(32768.0f / 65535.0f));
    QTest::newRow("absolute, 4 pixels in") << QPoint(10, 20) << 1.0f << QSize(8, 4) << true
                                           << QPointF() << hd << QRect(14, 24, 8, 4);
    QTest::newRow("absolute ignores zoom") << QPoint(-30, 0) << 3.0f << QSize(5, 7) << true
                                           << QPointF(0.5, 0.5) << hd << QRect(-26, 4, 5, 7);
    // 1920 times 0.5000076 is 960.01, cut to 960; less half of 10 that gives 955. Vertically
    // 540.008 becomes 540 and then 535.
    QTest::newRow("relative, just above the middle")
            << QPoint() << 1.0f << QSize(10, 10) << false << middle << hd
            << QRect(955, 535, 10, 10);
    // 13 x 1.7 = 22.1 and 8 x 1.7 = 13.6 become 22 x 13. Halves are taken from the cut size: 960 -
    // 11 = 949 and 540 - 6 = 534.
    QTest::newRow("relative zoom 1.7, truncated") << QPoint() << 1.7f << QSize(13, 8) << false
                                                  << middle << hd << QRect(949, 534, 22, 13);
    // 6.5 x 4.5 becomes 6 x 4 around (16, 36), so the corner is (13, 34).
    QTest::newRow("relative zoom 0.5, odd size") << QPoint() << 0.5f << QSize(13, 9) << false
                                                 << QPointF(0.25, 0.75) << QSize(64, 48)
                                                 << QRect(13, 34, 6, 4);
    // -0.01 x 64 = -0.64 becomes 0, and 0 - 2 = -2. Rounding down would give -1 and then -3.
    QTest::newRow("relative left of the frame, centre truncated toward zero")
            << QPoint() << 1.0f << QSize(4, 4) << false << QPointF(-0.01, 0.0) << QSize(64, 48)
            << QRect(-2, -2, 4, 4);
    // The centre (32, 24) survives; only the size collapses to zero. Converting NaN to an integer
    // is undefined in C++, so this has to be handled before the cast.
    QTest::newRow("relative NaN zoom is empty")
            << QPoint() << std::numeric_limits<float>::quiet_NaN() << QSize(4, 4) << false
            << QPointF(0.5, 0.5) << QSize(64, 48) << QRect(32, 24, 0, 0);
}

void tst_PixelWindow::regionRect()
{
    QFETCH(QPoint, position);
    QFETCH(float, zoom);
    QFETCH(QSize, windowSize);
    QFETCH(bool, absolute);
    QFETCH(QPointF, relative);
    QFETCH(QSize, frameSize);
    QFETCH(QRect, expected);

    FixtureSettings settings;
    settings.position = position;
    settings.zoom = zoom;
    QCOMPARE(WindowGeometry::regionRect(settings, windowSize, absolute, relative, frameSize),
             expected);
}

// The expected codes follow 32767 + 32767 x rotation / 360 with the fraction cut off: 90 degrees
// gives 40958.75 and so 40958, -90 degrees gives 24575.25 and so 24575.
void tst_PixelWindow::rotationCode_data()
{
    QTest::addColumn<float>("rotation");
    QTest::addColumn<int>("code");

    QTest::newRow("0") << 0.0f << 32767;
    QTest::newRow("90") << 90.0f << 40958;
    QTest::newRow("-90") << -90.0f << 24575;
    QTest::newRow("37") << 37.0f << 36134;
    QTest::newRow("360") << 360.0f << 65534;
    QTest::newRow("-360") << -360.0f << 0;
    // The formula gives about -3640.8, cut to -3640; its low 16 bits are 65536 - 3640 = 61896. The
    // code wraps and is not clamped to 0.
    QTest::newRow("-400 wraps to the low 16 bits") << -400.0f << 61896;
    QTest::newRow("NaN counts as 0") << std::numeric_limits<float>::quiet_NaN() << 32767;
    // A float of this size is a multiple of 65536, which leaves the low 16 bits zero. It is also
    // far beyond every integer type, so a plain cast would be undefined.
    QTest::newRow("huge has no low bits") << 1e30f << 0;
}

void tst_PixelWindow::rotationCode()
{
    QFETCH(float, rotation);
    QFETCH(int, code);
    QCOMPARE(int(WindowGeometry::rotationCode(rotation)), code);
}

void tst_PixelWindow::matchesWholeFrameTransform_data()
{
    QTest::addColumn<QImage>("frame");
    QTest::addColumn<WindowGeometry>("geometry");
    QTest::addColumn<BilinearSampler::Kernel>("kernel");

    // Every case once per sampling kernel, each forced in turn.
    const auto add = [](const QString &name, const QImage &frame, const WindowGeometry &geometry) {
        for (const auto &[kernel, kernelName] :
             { std::pair(BilinearSampler::Kernel::Scalar, "scalar"),
               std::pair(BilinearSampler::Kernel::Avx2, "avx2") }) {
            QTest::newRow(qPrintable(u"%1 [%2]"_s.arg(name, QLatin1StringView(kernelName))))
                    << frame << geometry << kernel;
        }
    };

    const QImage small = patternFrame(64, 48);
    const QSize window(13, 8);
    // Centres are chosen for a 13 x 8 window in the 64 x 48 frame. "across left" at x = 2 covers
    // columns -4 to 8 at zoom 1, so part of the window has no frame beneath it.
    const struct
    {
        const char *name;
        QPoint centre;
    } places[] = { { "inside", { 30, 22 } },   { "across left", { 2, 22 } },
                   { "across right", { 62, 22 } }, { "across top", { 30, 1 } },
                   { "across bottom", { 30, 46 } }, { "outside", { 120, 90 } } };
    // The multiples of 90 take the byte-for-byte comparison. Values such as 0.5, 271 and 359.9 lie
    // close to them but must still go through real sampling.
    const float rotations[] = { 0.0f, 0.5f, 15.0f, 37.0f, 90.0f, 123.4f, 180.0f, 271.0f, -45.0f,
                                359.9f };
    const float zooms[] = { 0.5f, 1.0f, 1.7f };
    for (const float rotation : rotations) {
        for (const auto &place : places) {
            add(u"%1° absolute %2"_s.arg(rotation).arg(QLatin1StringView(place.name)), small,
                placed(small.size(), window, place.centre, true, rotation, 1.0f));
            for (const float zoom : zooms) {
                add(u"%1° relative zoom %2 %3"_s.arg(rotation).arg(zoom).arg(
                            QLatin1StringView(place.name)),
                    small, placed(small.size(), window, place.centre, false, rotation, zoom));
            }
        }
    }
    // The sine of this angle is about 1.7e-13, below the 1e-12 that qFuzzyIsNull takes for zero,
    // so Qt classes the matrix as unturned. The angle itself is not zero, so the test applies the
    // tolerance and not the exact comparison.
    add(u"1e-11°, within Qt's fuzziness of no turn, across left"_s, small,
        placed(small.size(), window, { 2, 22 }, true, 1e-11f, 1.0f));
    add(u"translucent frame, 37° across left"_s, patternFrame(64, 48, 0x80),
        placed(small.size(), window, { 2, 22 }, false, 37.0f, 1.0f));
    add(u"highlight, 15° zoom 1.7"_s, small,
        placed(small.size(), window, { 30, 22 }, false, 15.0f, 1.7f, true));

    // The rows share one pixel buffer, as QImage copies are shared until written to.
    const QImage large = patternFrame(1920, 1080);
    const QSize fixture(54, 36);
    add(u"1920x1080 37° relative inside"_s, large,
        placed(large.size(), fixture, { 700, 400 }, false, 37.0f, 1.7f));
    add(u"1920x1080 -45° absolute across the corner"_s, large,
        placed(large.size(), fixture, { 1915, 1075 }, true, -45.0f, 1.0f));
    add(u"1920x1080 90° relative across top"_s, large,
        placed(large.size(), fixture, { 960, 3 }, false, 90.0f, 1.0f));
    add(u"1920x1080 0° absolute across right"_s, large,
        placed(large.size(), fixture, { 1910, 500 }, true, 0.0f, 1.0f));
}

void tst_PixelWindow::matchesWholeFrameTransform()
{
    QFETCH(QImage, frame);
    QFETCH(WindowGeometry, geometry);
    QFETCH(BilinearSampler::Kernel, kernel);

    // Has to come before setKernel: a skipped row leaves the slot here, with the kernel still
    // untouched.
    if (!BilinearSampler::supports(kernel))
        QSKIP("this processor cannot run the kernel");
    const BilinearSampler::Kernel previous = BilinearSampler::kernel();
    BilinearSampler::setKernel(kernel);
    // Runs on every way out of the slot, including a failed check. Without it one failure would
    // leave the forced kernel in place for the tests that follow.
    const auto restore = qScopeGuard([previous] { BilinearSampler::setKernel(previous); });

    PixelWindow window;
    QVERIFY(window.render(frame, geometry));
    // A second PixelWindow is needed because pixels() is a view of the window's own buffer;
    // rendering again into the first would overwrite the bytes to compare.
    if (kernel != BilinearSampler::Kernel::Scalar) {
        // Every kernel computes the same integers: byte for byte what the scalar one makes.
        PixelWindow scalar;
        BilinearSampler::setKernel(BilinearSampler::Kernel::Scalar);
        QVERIFY(scalar.render(frame, geometry));
        BilinearSampler::setKernel(kernel);
        QCOMPARE(window.pixels(), scalar.pixels());
    }
    // The reference: the region is taken from the turned whole frame, then laid into a
    // window-sized RGB buffer.
    const QImage turned = LiteralWindow::rotate(frame, geometry.region, geometry.rotation);
    const QByteArray expected =
            LiteralWindow::convert(turned, geometry.windowSize, geometry.highlight);
    // The lengths must agree first, since the slices below use the same offsets into both buffers.
    QCOMPARE(window.pixels().size(), expected.size());
    if (std::fmod(geometry.rotation, 90.0f) == 0.0f) {
        // No turn, or a quarter turn, moves whole pixels: byte for byte.
        QCOMPARE(window.pixels(), QByteArrayView(expected));
    }

    // Pixels that the frame's antialiased border covers by less than 1 % (alpha 2 of 255 or
    // less) may differ more, but only a few, along the border: the whole-frame result keeps
    // them un-premultiplied, which turns the 1/64-pixel differences between rasterising the
    // border for the whole picture and for a window-sized target into large colour differences.
    const int width = geometry.windowSize.width();
    const int height = geometry.windowSize.height();
    int faint = 0;
    int largest = 0;
    for (int r = 0; r < height; ++r) {
        for (int c = 0; c < width; ++c) {
            // The pixels the highlight paints white: a border 2 pixels wide and a 6 x 6 square in
            // the top left corner. They are excluded from the faint exception, because a
            // difference there has nothing to do with the frame's border.
            const bool painted = geometry.highlight
                    && (r < 2 || r >= height - 2 || c < 2 || c >= width - 2 || (r < 6 && c < 6));
            const qsizetype offset = (qsizetype(r) * width + c) * 3;
            const int difference = largestDifference(window.pixels().sliced(offset, 3),
                                                     QByteArrayView(expected).sliced(offset, 3));
            // The bounds checks protect turned.pixel: at zoom 0.5 a 13 x 8 window has a region of
            // only 6 x 4, so the turned picture can be smaller than the window.
            if (difference > 2 && !painted && c < turned.width() && r < turned.height()
                && qAlpha(turned.pixel(c, r)) <= 2) {
                ++faint;
                continue;
            }
            largest = std::max(largest, difference);
        }
    }
    QVERIFY2(largest <= 2, qPrintable(u"largest difference %1"_s.arg(largest)));
    // Keeps the exception from hiding real errors: a 13 x 8 window may have at most 21 faint
    // pixels out of 104.
    QVERIFY2(faint <= width + height, qPrintable(u"%1 faint pixels"_s.arg(faint)));

    // Where a region smaller than the window leaves it uncovered, the window is black.
    for (int r = 0; r < height; ++r) {
        for (int c = 0; c < width; ++c) {
            // With a 6 x 4 region in a 13 x 8 window, columns 6 to 12 and rows 4 to 7 have to be
            // black. Highlighted cases are left out because the white marks reach into that area.
            if (!geometry.highlight
                && (c >= geometry.region.width() || r >= geometry.region.height())) {
                // The length is given explicitly because a view made from a zero-terminated string
                // would end at the first zero.
                QCOMPARE(window.pixels().sliced((qsizetype(r) * width + c) * 3, 3),
                         QByteArrayView("\0\0\0", 3));
            }
        }
    }
}

void tst_PixelWindow::samplerMatrices_data()
{
    QTest::addColumn<QImage>("frame");
    QTest::addColumn<QTransform>("transform"); // of the whole frame, as QImage::transformed takes
    QTest::addColumn<QRect>("window"); // in the transformed picture
    QTest::addColumn<bool>("black");
    QTest::addColumn<BilinearSampler::Kernel>("kernel");

    const auto add = [](const QString &name, const QImage &frame, const QTransform &transform,
                        QRect window, bool black) {
        for (const auto &[kernel, kernelName] :
             { std::pair(BilinearSampler::Kernel::Scalar, "scalar"),
               std::pair(BilinearSampler::Kernel::Avx2, "avx2") }) {
            QTest::newRow(qPrintable(u"%1 [%2]"_s.arg(name, QLatin1StringView(kernelName))))
                    << frame << transform << window << black << kernel;
        }
    };
    const QImage tiny = patternFrame(8, 8);
    const QImage small = patternFrame(64, 48);
    // Window pixels smaller than frame pixels: the samples near the frame's edge have their
    // neighbours outside it.
    add(u"magnifying 4x turned 10°, 8 x 8 frame"_s, tiny, QTransform::fromScale(4, 4).rotate(10),
        QRect(0, 0, 40, 40), false);
    // The magnified picture is 24 x 24 and the window covers columns 10 to 29 and rows 12 to 31,
    // so its right and bottom parts lie outside.
    add(u"magnifying 3x, no turn, window across the corner"_s, tiny, QTransform::fromScale(3, 3),
        QRect(10, 12, 20, 20), false);
    add(u"sheared"_s, small, QTransform(1, 0.3, 0.2, 1, 0, 0), QRect(5, 5, 40, 30), false);
    add(u"minifying 0.5x turned 30°"_s, small, QTransform::fromScale(0.5, 0.5).rotate(30),
        QRect(0, 0, 40, 40), false);
    // The 0.001 in the third column makes the matrix a perspective one. The sampler declines it
    // and has to leave black, not an approximation.
    add(u"projective"_s, small, QTransform(1, 0, 0.001, 0, 1, 0, 0, 0, 1), QRect(0, 0, 8, 8),
        true);
    // One window pixel is a step of 10,000 frame pixels, so the last column already samples about
    // 70,000 pixels out.
    add(u"samples beyond the fixed point's range"_s, small,
        QTransform::fromScale(0.0001, 0.0001).rotate(10), QRect(0, 0, 8, 8), true);
}

// The sampler's contract for matrices other than the turns PixelWindow gives it: what the
// whole-frame transform paints, without ever reading outside the frame (the sanitizers watch),
// or black where it declines.
void tst_PixelWindow::samplerMatrices()
{
    QFETCH(QImage, frame);
    QFETCH(QTransform, transform);
    QFETCH(QRect, window);
    QFETCH(bool, black);
    QFETCH(BilinearSampler::Kernel, kernel);

    if (!BilinearSampler::supports(kernel))
        QSKIP("this processor cannot run the kernel");
    const BilinearSampler::Kernel previous = BilinearSampler::kernel();
    BilinearSampler::setKernel(kernel);
    const auto restore = qScopeGuard([previous] { BilinearSampler::setKernel(previous); });

    // QImage::transformed moves its result so that the bounding box starts at the origin. Giving
    // the sampler the matrix with that shift included makes the window's coordinates mean the same
    // in both pictures.
    const QTransform matrix = QImage::trueMatrix(transform, frame.width(), frame.height());
    // Filled with a value other than zero so that a pixel the sampler fails to write shows up,
    // above all in the cases that expect black.
    QByteArray pixels(qsizetype(window.width()) * window.height() * 3, char(0x5A));
    // The last argument is the length of a row in bytes; rows follow each other without padding.
    BilinearSampler::render(frame, matrix, window.topLeft(), window.size(),
                            reinterpret_cast<uchar *>(pixels.data()), window.width() * 3);
    if (black) {
        QCOMPARE(pixels, QByteArray(pixels.size(), '\0'));
        return;
    }

    // QImage::copy fills what lies outside the picture with transparent pixels, so the result has
    // the window's full size and pixel(c, r) below needs no bounds check.
    const QImage turned = frame.transformed(transform, Qt::SmoothTransformation).copy(window);
    const QByteArray expected = LiteralWindow::convert(turned, window.size(), false);
    int faint = 0;
    int largest = 0;
    for (int r = 0; r < window.height(); ++r) {
        for (int c = 0; c < window.width(); ++c) {
            const qsizetype offset = (qsizetype(r) * window.width() + c) * 3;
            const int difference = largestDifference(QByteArrayView(pixels).sliced(offset, 3),
                                                     QByteArrayView(expected).sliced(offset, 3));
            // As in matchesWholeFrameTransform: the barely covered border may differ.
            if (difference > 2 && qAlpha(turned.pixel(c, r)) <= 2) {
                ++faint;
                continue;
            }
            largest = std::max(largest, difference);
        }
    }
    QVERIFY2(largest <= 2, qPrintable(u"largest difference %1"_s.arg(largest)));
    QVERIFY2(faint <= window.width() + window.height(), qPrintable(u"%1 faint pixels"_s.arg(faint)));
}

// Checks position and channel order without the reference code: a shift of one pixel or swapped
// channels changes the bytes themselves.
void tst_PixelWindow::absoluteWindowReadsItsRegion()
{
    // Every pixel names its own position in blue and green; red is a marker.
    QImage frame(64, 48, QImage::Format_ARGB32);
    for (int y = 0; y < frame.height(); ++y) {
        for (int x = 0; x < frame.width(); ++x) {
            uchar *pixel = frame.scanLine(y) + x * 4;
            pixel[0] = uchar(x);
            pixel[1] = uchar(y);
            pixel[2] = 0x30;
            pixel[3] = 0xFF;
        }
    }
    FixtureSettings settings;
    settings.position = QPoint(10, 20);
    WindowGeometry geometry;
    geometry.windowSize = QSize(8, 4);
    // Position (10, 20) plus 4 gives columns 14 to 21 and rows 24 to 27, the ranges of the loops
    // below.
    geometry.region =
            WindowGeometry::regionRect(settings, geometry.windowSize, true, {}, frame.size());

    PixelWindow window;
    QVERIFY(window.render(frame, geometry));
    // The output has three bytes per pixel, red first, although the frame's memory starts with
    // blue. Rows run from top to bottom.
    QByteArray expected;
    for (int y = 24; y <= 27; ++y) {
        for (int x = 14; x <= 21; ++x) {
            expected += char(0x30);
            expected += char(y);
            expected += char(x);
        }
    }
    QCOMPARE(window.pixels(), QByteArrayView(expected));
}

void tst_PixelWindow::highlight_data()
{
    QTest::addColumn<QSize>("windowSize");
    QTest::addColumn<QStringList>("rows");

    // '#' white, '.' the picture.
    QTest::newRow("10 x 10") << QSize(10, 10)
                             << QStringList{ u"##########"_s, u"##########"_s, u"######..##"_s,
                                             u"######..##"_s, u"######..##"_s, u"######..##"_s,
                                             u"##......##"_s, u"##......##"_s, u"##########"_s,
                                             u"##########"_s };
    // Inside the 2 pixel border only columns 2 to 4 of row 2 remain, and the 6 x 6 square covers
    // them, so the whole window is white.
    QTest::newRow("7 x 5, square clipped by the frame")
            << QSize(7, 5)
            << QStringList{ u"#######"_s, u"#######"_s, u"######."_s.replace(u'.', u'#'),
                            u"#######"_s, u"#######"_s };
    QTest::newRow("1 x 1") << QSize(1, 1) << QStringList{ u"#"_s };
}

void tst_PixelWindow::highlight()
{
    QFETCH(QSize, windowSize);
    QFETCH(QStringList, rows);

    // One opaque colour, with the region well inside the frame, so an unpainted pixel must match
    // it exactly and sampling cannot blur the result.
    QImage frame(32, 32, QImage::Format_ARGB32);
    frame.fill(qRgb(0x40, 0x50, 0x60));
    WindowGeometry geometry;
    geometry.windowSize = windowSize;
    geometry.region = QRect(QPoint(3, 3), windowSize);
    geometry.highlight = true;

    PixelWindow window;
    QVERIFY(window.render(frame, geometry));
    // The pixels are turned back into text, so a failure prints as rows that can be compared by
    // eye. A question mark stands for a colour that is neither white nor the picture's.
    QStringList painted;
    for (int r = 0; r < windowSize.height(); ++r) {
        QString row;
        for (int c = 0; c < windowSize.width(); ++c) {
            const QByteArrayView pixel =
                    window.pixels().sliced((qsizetype(r) * windowSize.width() + c) * 3, 3);
            if (pixel == QByteArrayView("\xFF\xFF\xFF", 3))
                row += u'#';
            else if (pixel == QByteArrayView("\x40\x50\x60", 3))
                row += u'.';
            else
                row += u'?';
        }
        painted += row;
    }
    QCOMPARE(painted, rows);
}

// Sizes for which render returns false. 148 x 148 x 3 is 65,712 bytes, more than the 65,507 a UDP
// datagram over IPv4 can hold. The largest size needs about 12.9 billion bytes, a product that
// does not fit in 32 bits.
void tst_PixelWindow::nothingToSend_data()
{
    QTest::addColumn<QSize>("windowSize");

    QTest::newRow("no resolution yet") << QSize(-1, -1);
    QTest::newRow("no columns") << QSize(0, 10);
    QTest::newRow("more than a datagram carries") << QSize(148, 148);
    QTest::newRow("largest status resolution") << QSize(65535, 65535);
}

void tst_PixelWindow::nothingToSend()
{
    QFETCH(QSize, windowSize);

    const QImage frame = patternFrame(64, 48);
    PixelWindow window;
    WindowGeometry geometry;
    geometry.windowSize = QSize(4, 4);
    geometry.region = QRect(0, 0, 4, 4);
    // A successful render comes first, so that the refusal below has old pixels to drop; on a
    // fresh window an empty result would prove nothing.
    QVERIFY(window.render(frame, geometry));

    geometry.windowSize = windowSize;
    geometry.region = QRect(QPoint(0, 0), windowSize);
    QVERIFY(!window.render(frame, geometry));
    QCOMPARE(window.pixels().size(), 0);
}

// Unlike the refused sizes, these windows are valid at 6 x 4 and only their source is unusable:
// render must succeed and deliver all 72 bytes as zero.
void tst_PixelWindow::degenerateRegionIsBlack_data()
{
    QTest::addColumn<QImage>("frame");
    QTest::addColumn<QRect>("region");
    QTest::addColumn<float>("rotation");

    const QImage frame = patternFrame(64, 48);
    QTest::newRow("zoom 0") << frame << QRect(20, 20, 0, 0) << 37.0f;
    QTest::newRow("negative zoom") << frame << QRect(20, 20, -6, -4) << 0.0f;
    QTest::newRow("no frame") << QImage() << QRect(0, 0, 6, 4) << 37.0f;
    // This format has one byte per pixel, so reading it as four would run past the end of its
    // rows.
    QTest::newRow("8-bit frame") << QImage(64, 48, QImage::Format_Grayscale8)
                                 << QRect(0, 0, 6, 4) << 0.0f;
    // Close to the int limit of 2,147,483,647: doubling a coordinate or subtracting one from the
    // other no longer fits in 32 bits.
    QTest::newRow("far away") << frame << QRect(2'000'000'000, -2'000'000'000, 6, 4) << 37.0f;
    QTest::newRow("NaN rotation is no turn, outside")
            << frame << QRect(100, 100, 6, 4) << std::numeric_limits<float>::quiet_NaN();
}

void tst_PixelWindow::degenerateRegionIsBlack()
{
    QFETCH(QImage, frame);
    QFETCH(QRect, region);
    QFETCH(float, rotation);

    WindowGeometry geometry;
    geometry.windowSize = QSize(6, 4);
    geometry.region = region;
    geometry.rotation = rotation;
    PixelWindow window;
    QVERIFY(window.render(frame, geometry));
    QCOMPARE(window.pixels(), QByteArrayView(QByteArray(6 * 4 * 3, '\0')));
}

void tst_PixelWindow::steadyStateAllocatesNothing_data()
{
    QTest::addColumn<WindowGeometry>("geometry");

    const QSize frameSize(64, 48);
    QTest::newRow("0° absolute")
            << placed(frameSize, { 13, 8 }, { 30, 22 }, true, 0.0f, 1.0f, true);
    QTest::newRow("90° relative")
            << placed(frameSize, { 13, 8 }, { 30, 22 }, false, 90.0f, 1.0f);
    QTest::newRow("37° relative across the edge")
            << placed(frameSize, { 13, 8 }, { 2, 22 }, false, 37.0f, 1.7f, true);
}

// The first render may allocate its buffers; a second one of the same geometry must reuse them.
// The case is repeated for an unturned, a quarter-turned and a freely turned window.
void tst_PixelWindow::steadyStateAllocatesNothing()
{
    QFETCH(WindowGeometry, geometry);

    const QImage frame = patternFrame(64, 48);
    PixelWindow window;
    QVERIFY(window.render(frame, geometry));
    const char *buffer = window.pixels().data();

#ifdef TEZ_HAVE_ALLOCATION_HOOKS
    // Static because hooks stay installed for the life of the process. Installing them again for
    // each row would count every allocation several times and fail the probe below.
    static const bool installed =
            __sanitizer_install_malloc_and_free_hooks(countAllocation, ignoreFree) != 0;
    QVERIFY(installed);
    // The counter itself works: a fresh byte array is one allocation.
    t_allocations = 0;
    t_counting = true;
    const QByteArray probe(64, 'x');
    t_counting = false;
    QCOMPARE(t_allocations, 1);

    t_allocations = 0;
    t_counting = true;
    // The result is kept and checked only after counting has stopped, so that nothing the check
    // macro does is charged to render.
    const bool rendered = window.render(frame, geometry);
    t_counting = false;
    QVERIFY(rendered);
    QCOMPARE(t_allocations, 0);
#else
    // Without the hooks only the buffer address below can show that the storage was reused.
    QVERIFY(window.render(frame, geometry));
#endif
    // Cast to void pointers because QCOMPARE compares char pointers as strings: it would look at
    // the contents, not the addresses, and pixel data has no terminating zero.
    QCOMPARE(static_cast<const void *>(window.pixels().data()), static_cast<const void *>(buffer));
}

void tst_PixelWindow::windowsRenderInParallel()
{
    // Many windows painting from one shared frame at once, as the jobs of a frame do.
    const QImage frame = patternFrame(160, 120);
    constexpr int kWindows = 12;
    WindowGeometry geometries[kWindows];
    QByteArray expected[kWindows];
    PixelWindow windows[kWindows];
    for (int i = 0; i < kWindows; ++i) {
        // Mixes the paths: even windows are absolute, zoom runs through 1.0, 1.4 and 1.8, and
        // every fourth window is highlighted. The centres run from (10, 15) to (142, 103), so some
        // windows reach over the frame's edge.
        geometries[i] = placed(frame.size(), { 13, 8 }, { 10 + i * 12, 15 + i * 8 }, i % 2 == 0,
                               float(i * 31 % 360), 1.0f + float(i % 3) * 0.4f, i % 4 == 0);
        QVERIFY(windows[i].render(frame, geometries[i]));
        // A deep copy, since the view would follow the buffer that the jobs render into again.
        expected[i] = windows[i].pixels().toByteArray();
    }
    QThreadPool pool;
    pool.setMaxThreadCount(4);
    // Jobs count failures here and leave the check to the test's own thread, because a QTest macro
    // in a job would only return from the lambda.
    std::atomic<int> mismatches = 0;
    for (int round = 0; round < 10; ++round) {
        for (int i = 0; i < kWindows; ++i) {
            // i is captured by value because the loop moves on before the job runs. The rest is
            // captured by reference and outlives the jobs, as waitForDone ends each round.
            pool.start([&, i] {
                if (!windows[i].render(frame, geometries[i])
                    || windows[i].pixels() != QByteArrayView(expected[i]))
                    ++mismatches;
            });
        }
        // Also keeps a window from being rendered by two jobs at once: the next round starts the
        // same windows again, and only the frame is meant to be shared.
        pool.waitForDone();
    }
    QCOMPARE(mismatches.load(), 0);
}

// Runs with a QCoreApplication only: painting into a QImage needs no window system. The moc
// include below is required because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(tst_PixelWindow)
#include "tst_pixelwindow.moc"
