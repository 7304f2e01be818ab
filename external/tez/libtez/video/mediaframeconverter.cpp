/*
 * Converts a decoded video frame into an ARGB32 image on the CPU. MediaFrameConverter::convert()
 * checks frame and target, maps the frame and picks a row loop by pixel format: 32-bit RGB is
 * copied or has its bytes reordered, while YUV goes through coefficientsFor() and integer
 * arithmetic. The planar and semi-planar loops share convertYuvRow(); packed 4:2:2 has a loop of
 * its own. No state is kept between calls. supports() names the formats convert() accepts, and the
 * two must change together.
 */
#include "mediaframeconverter.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace {

// YUV to RGB in 16.16 fixed point: R = Y' + cr * V', G = Y' - cgu * U' - cgv * V',
// B = Y' + cb * U', with Y' the luma scaled to full range and U', V' centred chroma.
struct YuvCoefficients
{
    int yScale; // full range: 1 << 16
    int yOffset; // 16 for limited range, 0 for full
    int cr;
    // Both green factors are stored as positive numbers, because pixel() subtracts their sum.
    int cgu;
    int cgv;
    int cb;
};

constexpr int kOne = 1 << 16;

// The cast to int cuts toward zero, so half a unit with the value's own sign is added first: 255 /
// 219 times 65536 is 76309.04, which gives 76309.
constexpr int fixedPoint(double value)
{
    return int(value * kOne + (value < 0 ? -0.5 : 0.5));
}

// Derives the factors from the luma weights of red and blue. A frame without a colour space keeps
// the BT.601 weights, and a colour range other than full, an unknown one included, counts as
// limited.
YuvCoefficients coefficientsFor(const QVideoFrameFormat &format)
{
    double kr = 0.299;
    double kb = 0.114;
    switch (format.colorSpace()) {
    case QVideoFrameFormat::ColorSpace_BT709:
    case QVideoFrameFormat::ColorSpace_AdobeRgb:
        kr = 0.2126;
        kb = 0.0722;
        break;
    case QVideoFrameFormat::ColorSpace_BT2020:
        kr = 0.2627;
        kb = 0.0593;
        break;
    case QVideoFrameFormat::ColorSpace_BT601:
    case QVideoFrameFormat::ColorSpace_Undefined:
        break;
    }
    // The three weights sum to one, so green's follows from the others: 0.7152 for BT.709.
    const double kg = 1.0 - kr - kb;
    const bool full = format.colorRange() == QVideoFrameFormat::ColorRange_Full;
    // Limited-range luma spans 219 steps (16 to 235) and chroma 224 (16 to 240), so each needs its
    // own stretch to 255.
    const double yScale = full ? 1.0 : 255.0 / 219.0;
    const double cScale = full ? 1.0 : 255.0 / 224.0;
    // The members are filled by position, so the order here must follow the struct's.
    return YuvCoefficients {
        fixedPoint(yScale),
        full ? 0 : 16,
        fixedPoint(2.0 * (1.0 - kr) * cScale),
        fixedPoint(2.0 * (1.0 - kb) * kb / kg * cScale),
        fixedPoint(2.0 * (1.0 - kr) * kr / kg * cScale),
        fixedPoint(2.0 * (1.0 - kb) * cScale),
    };
}

// The shift comes before the clamp: a negative sum stays negative and becomes 0, one past 255
// becomes 255, so strong colours saturate instead of spilling into the neighbouring channel.
inline uint32_t clampToByte(int value)
{
    return uint32_t(std::clamp(value >> 16, 0, 255));
}

// luma arrives with the rounding half already added, which thus serves all three channels. The
// result is the 0xAARRGGBB word of Format_ARGB32 with full alpha.
inline uint32_t pixel(int luma, int red, int green, int blue)
{
    return 0xff000000u | (clampToByte(luma + red) << 16) | (clampToByte(luma - green) << 8)
            | clampToByte(luma + blue);
}

// One output row from a row of luma and a row of chroma samples, each chroma pair covering two
// pixels. Sample is uint8_t or uint16_t; shift brings 16-bit samples down to 8 bits. uvStep is
// the distance between chroma samples (1 for planar, 2 for interleaved).
template<typename Sample>
void convertYuvRow(const Sample *y, const Sample *u, const Sample *v, int uvStep, int shift,
                   uint32_t *out, int width, const YuvCoefficients &c)
{
    int x = 0;
    // Keeps x + 1 inside the row: a width of 5 handles x = 0 and x = 2 here and leaves pixel 4 to
    // the tail below.
    for (; x + 1 < width; x += 2) {
        // 128 is neutral chroma, so a grey pixel gets 0 in every colour term. The shift goes
        // first, since 128 is the centre of the 8-bit value.
        const int cu = int(*u >> shift) - 128;
        const int cv = int(*v >> shift) - 128;
        u += uvStep;
        v += uvStep;
        const int red = c.cr * cv;
        const int green = c.cgu * cu + c.cgv * cv;
        const int blue = c.cb * cu;
        // Limited-range white gives (235 - 16) * 76309 = 16711671, just under 255 << 16. Without
        // the half added below it would shift down to 254; with it the result is 255.
        const int y0 = (int(y[x] >> shift) - c.yOffset) * c.yScale;
        const int y1 = (int(y[x + 1] >> shift) - c.yOffset) * c.yScale;
        out[x] = pixel(y0 + (kOne >> 1), red, green, blue);
        out[x + 1] = pixel(y1 + (kOne >> 1), red, green, blue);
    }
    // An odd width leaves one pixel, which has the next chroma pair to itself; u and v already
    // point at it.
    if (x < width) {
        const int cu = int(*u >> shift) - 128;
        const int cv = int(*v >> shift) - 128;
        const int red = c.cr * cv;
        const int green = c.cgu * cu + c.cgv * cv;
        const int blue = c.cb * cu;
        const int y0 = (int(y[x] >> shift) - c.yOffset) * c.yScale;
        out[x] = pixel(y0 + (kOne >> 1), red, green, blue);
    }
}

// Row `row` of a plane of the mapped frame.
template<typename Sample>
const Sample *rowOf(const QVideoFrame &frame, int plane, int row)
{
    // bytesPerLine() counts bytes and may include padding, so the offset is added to the byte
    // pointer before the cast; added afterwards, it would be doubled for 16-bit samples.
    return reinterpret_cast<const Sample *>(frame.bits(plane)
                                            + qsizetype(row) * frame.bytesPerLine(plane));
}

// verticalShift is 1 where two luma rows share a chroma row (rows 4 and 5 both read row 2) and 0
// where each has its own. swapChroma is for layouts that store the V plane before the U plane.
template<typename Sample>
void convertPlanar(const QVideoFrame &frame, QImage &target, int verticalShift, int shift,
                   bool swapChroma)
{
    const YuvCoefficients c = coefficientsFor(frame.surfaceFormat());
    const int uPlane = swapChroma ? 2 : 1;
    const int vPlane = swapChroma ? 1 : 2;
    for (int row = 0; row < frame.height(); ++row) {
        const int chromaRow = row >> verticalShift;
        convertYuvRow(rowOf<Sample>(frame, 0, row), rowOf<Sample>(frame, uPlane, chromaRow),
                      rowOf<Sample>(frame, vPlane, chromaRow), 1, shift,
                      reinterpret_cast<uint32_t *>(target.scanLine(row)), frame.width(), c);
    }
}

// Chroma is one plane of alternating samples. Both chroma pointers walk it two samples at a time,
// starting one sample apart; swapChroma decides which starts first.
template<typename Sample>
void convertSemiPlanar(const QVideoFrame &frame, QImage &target, int shift, bool swapChroma)
{
    const YuvCoefficients c = coefficientsFor(frame.surfaceFormat());
    for (int row = 0; row < frame.height(); ++row) {
        const Sample *chroma = rowOf<Sample>(frame, 1, row >> 1);
        convertYuvRow(rowOf<Sample>(frame, 0, row), chroma + (swapChroma ? 1 : 0),
                      chroma + (swapChroma ? 0 : 1), 2, shift,
                      reinterpret_cast<uint32_t *>(target.scanLine(row)), frame.width(), c);
    }
}

// Packed 4:2:2: two pixels in four bytes, at these offsets of Y0, U, Y1, V.
void convertPacked422(const QVideoFrame &frame, QImage &target, std::array<int, 4> offsets)
{
    const YuvCoefficients c = coefficientsFor(frame.surfaceFormat());
    const int width = frame.width();
    for (int row = 0; row < frame.height(); ++row) {
        const uint8_t *in = rowOf<uint8_t>(frame, 0, row);
        auto *out = reinterpret_cast<uint32_t *>(target.scanLine(row));
        for (int x = 0; x < width; x += 2, in += 4) {
            const int cu = int(in[offsets[1]]) - 128;
            const int cv = int(in[offsets[3]]) - 128;
            const int red = c.cr * cv;
            const int green = c.cgu * cu + c.cgv * cv;
            const int blue = c.cb * cu;
            out[x] = pixel((int(in[offsets[0]]) - c.yOffset) * c.yScale + (kOne >> 1), red,
                           green, blue);
            // With an odd width the last group holds one visible pixel; writing the second would
            // run past the image's width.
            if (x + 1 < width)
                out[x + 1] = pixel((int(in[offsets[2]]) - c.yOffset) * c.yScale + (kOne >> 1),
                                   red, green, blue);
        }
    }
}

// On a little-endian machine the bytes B, G, R, A already form the target's 0xAARRGGBB words. Rows
// are copied singly because the two strides may differ.
void copyRows(const QVideoFrame &frame, QImage &target)
{
    const qsizetype rowBytes = qsizetype(frame.width()) * 4;
    for (int row = 0; row < frame.height(); ++row)
        std::memcpy(target.scanLine(row), frame.bits(0) + qsizetype(row) * frame.bytesPerLine(0),
                    size_t(rowBytes));
}

// Packed 32-bit RGB with the bytes of red, green and blue at these offsets.
void swizzleRows(const QVideoFrame &frame, QImage &target, int red, int green, int blue,
                 bool opaque, int alpha)
{
    const int width = frame.width();
    for (int row = 0; row < frame.height(); ++row) {
        const uint8_t *in = rowOf<uint8_t>(frame, 0, row);
        auto *out = reinterpret_cast<uint32_t *>(target.scanLine(row));
        for (int x = 0; x < width; ++x, in += 4) {
            // With opaque set the fourth byte is ignored, since formats with an X there give it no
            // meaning.
            const uint32_t a = opaque ? 0xffu : in[alpha];
            out[x] = (a << 24) | (uint32_t(in[red]) << 16) | (uint32_t(in[green]) << 8)
                    | in[blue];
        }
    }
}

// copyRows() brings the unused fourth byte along as alpha; this overwrites it with 255, so it has
// to run after the copy.
void opaqueRows(QImage &target)
{
    for (int row = 0; row < target.height(); ++row) {
        auto *out = reinterpret_cast<uint32_t *>(target.scanLine(row));
        for (int x = 0; x < target.width(); ++x)
            out[x] |= 0xff000000u;
    }
}

} // namespace

// A format added here needs its own case in convert(): the default there writes nothing, yet
// convert() would still return true.
bool MediaFrameConverter::supports(QVideoFrameFormat::PixelFormat format)
{
    switch (format) {
    case QVideoFrameFormat::Format_BGRA8888:
    case QVideoFrameFormat::Format_BGRX8888:
    case QVideoFrameFormat::Format_BGRA8888_Premultiplied:
    case QVideoFrameFormat::Format_RGBA8888:
    case QVideoFrameFormat::Format_RGBX8888:
    case QVideoFrameFormat::Format_ARGB8888:
    case QVideoFrameFormat::Format_ARGB8888_Premultiplied:
    case QVideoFrameFormat::Format_XRGB8888:
    case QVideoFrameFormat::Format_ABGR8888:
    case QVideoFrameFormat::Format_XBGR8888:
    case QVideoFrameFormat::Format_YUV420P:
    case QVideoFrameFormat::Format_YV12:
    case QVideoFrameFormat::Format_YUV422P:
    case QVideoFrameFormat::Format_NV12:
    case QVideoFrameFormat::Format_NV21:
    case QVideoFrameFormat::Format_P010:
    case QVideoFrameFormat::Format_P016:
    case QVideoFrameFormat::Format_YUV420P10:
    case QVideoFrameFormat::Format_UYVY:
    case QVideoFrameFormat::Format_YUYV:
        return true;
    default:
        return false;
    }
}

// Returns false with the target untouched if a check or the mapping fails. The target must be
// unshared, because scanLine() on a shared image first makes a deep copy of it.
bool MediaFrameConverter::convert(const QVideoFrame &frame, QImage &target)
{
    const QVideoFrameFormat::PixelFormat format = frame.pixelFormat();
    if (!supports(format) || target.format() != QImage::Format_ARGB32
        || target.size() != frame.size() || !target.isDetached())
        return false;
    // map() is not const, so it is called on a copy of the handle, which refers to the same
    // pixels.
    QVideoFrame mapped = frame;
    if (!mapped.map(QVideoFrame::ReadOnly))
        return false;

    switch (format) {
    case QVideoFrameFormat::Format_BGRA8888:
    case QVideoFrameFormat::Format_BGRA8888_Premultiplied:
        copyRows(mapped, target);
        break;
    case QVideoFrameFormat::Format_BGRX8888:
        copyRows(mapped, target);
        opaqueRows(target);
        break;
    case QVideoFrameFormat::Format_RGBA8888:
        swizzleRows(mapped, target, 0, 1, 2, false, 3);
        break;
    case QVideoFrameFormat::Format_RGBX8888:
        swizzleRows(mapped, target, 0, 1, 2, true, 3);
        break;
    case QVideoFrameFormat::Format_ARGB8888:
    case QVideoFrameFormat::Format_ARGB8888_Premultiplied:
        swizzleRows(mapped, target, 1, 2, 3, false, 0);
        break;
    case QVideoFrameFormat::Format_XRGB8888:
        swizzleRows(mapped, target, 1, 2, 3, true, 0);
        break;
    case QVideoFrameFormat::Format_ABGR8888:
        // The bytes lie in the order A, B, G, R, so red is read from offset 3 and blue from offset
        // 1.
        swizzleRows(mapped, target, 3, 2, 1, false, 0);
        break;
    case QVideoFrameFormat::Format_XBGR8888:
        swizzleRows(mapped, target, 3, 2, 1, true, 0);
        break;
    case QVideoFrameFormat::Format_YUV420P:
        convertPlanar<uint8_t>(mapped, target, 1, 0, false);
        break;
    case QVideoFrameFormat::Format_YV12:
        convertPlanar<uint8_t>(mapped, target, 1, 0, true);
        break;
    case QVideoFrameFormat::Format_YUV422P:
        convertPlanar<uint8_t>(mapped, target, 0, 0, false);
        break;
    // The shift of 2 turns limited-range white, 940, into 235.
    case QVideoFrameFormat::Format_YUV420P10:
        // Ten significant bits in the low end of each 16-bit sample.
        convertPlanar<uint16_t>(mapped, target, 1, 2, false);
        break;
    case QVideoFrameFormat::Format_NV12:
        convertSemiPlanar<uint8_t>(mapped, target, 0, false);
        break;
    case QVideoFrameFormat::Format_NV21:
        convertSemiPlanar<uint8_t>(mapped, target, 0, true);
        break;
    // The shift of 8 keeps the upper byte: ten-bit white is stored as 940 << 6 = 60160, and 60160
    // >> 8 is 235.
    case QVideoFrameFormat::Format_P010:
    case QVideoFrameFormat::Format_P016:
        // Significant bits in the high end of each 16-bit sample.
        convertSemiPlanar<uint16_t>(mapped, target, 8, false);
        break;
    case QVideoFrameFormat::Format_UYVY:
        // The bytes are U, Y0, V, Y1, while the offsets are listed as Y0, U, Y1, V.
        convertPacked422(mapped, target, { 1, 0, 3, 2 });
        break;
    case QVideoFrameFormat::Format_YUYV:
        convertPacked422(mapped, target, { 0, 1, 2, 3 });
        break;
    default:
        break;
    }
    mapped.unmap();
    return true;
}
