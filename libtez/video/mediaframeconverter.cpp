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
    int cgu;
    int cgv;
    int cb;
};

constexpr int kOne = 1 << 16;

constexpr int fixedPoint(double value)
{
    return int(value * kOne + (value < 0 ? -0.5 : 0.5));
}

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
    const double kg = 1.0 - kr - kb;
    const bool full = format.colorRange() == QVideoFrameFormat::ColorRange_Full;
    const double yScale = full ? 1.0 : 255.0 / 219.0;
    const double cScale = full ? 1.0 : 255.0 / 224.0;
    return YuvCoefficients {
        fixedPoint(yScale),
        full ? 0 : 16,
        fixedPoint(2.0 * (1.0 - kr) * cScale),
        fixedPoint(2.0 * (1.0 - kb) * kb / kg * cScale),
        fixedPoint(2.0 * (1.0 - kr) * kr / kg * cScale),
        fixedPoint(2.0 * (1.0 - kb) * cScale),
    };
}

inline uint32_t clampToByte(int value)
{
    return uint32_t(std::clamp(value >> 16, 0, 255));
}

inline uint32_t pixel(int luma, int red, int green, int blue)
{
    return 0xff000000u | (clampToByte(luma + red) << 16) | (clampToByte(luma - green) << 8)
            | clampToByte(luma + blue);
}

// The pixel loops below are written for the compiler to vectorise. On x86-64 Linux they are
// also built for AVX2 and chosen at run time: the clamps need integer minimum and maximum,
// which the baseline instruction set lacks. The loops are inlined into each clone, so they
// are compiled for its instruction set.
#if defined(__x86_64__) && defined(__linux__) && (defined(__clang__) || defined(__GNUC__))
#define VECTOR_CLONES [[gnu::target_clones("avx2", "default")]]
#define VECTOR_INLINE [[gnu::always_inline]] inline
#else
#define VECTOR_CLONES
#define VECTOR_INLINE inline
#endif

// Rows are converted in chunks of this many pixels, with the chroma terms of a chunk in
// buffers on the stack.
constexpr int kChunk = 512;

// The red, green and blue terms of the chroma of `count` pixels, one entry per pixel: each
// chroma sample covers two, so an odd count gets one entry more. Sample is uint8_t or
// uint16_t; shift brings 16-bit samples down to 8 bits; UvStep is the distance between chroma
// samples (1 planar, 2 interleaved).
template<typename Sample, int UvStep>
VECTOR_INLINE void chromaTerms(const Sample *u, const Sample *v, int shift, int count,
                               const YuvCoefficients &c, int *red, int *green, int *blue)
{
    const int samples = (count + 1) / 2;
    for (int i = 0; i < samples; ++i) {
        const int cu = int(u[i * UvStep] >> shift) - 128;
        const int cv = int(v[i * UvStep] >> shift) - 128;
        const int r = c.cr * cv;
        const int g = c.cgu * cu + c.cgv * cv;
        const int b = c.cb * cu;
        red[2 * i] = r;
        red[2 * i + 1] = r;
        green[2 * i] = g;
        green[2 * i + 1] = g;
        blue[2 * i] = b;
        blue[2 * i + 1] = b;
    }
}

// One chunk of an output row from its luma and the chroma terms: element by element, so the
// compiler can vectorise it.
template<typename Sample>
VECTOR_INLINE void lumaChunk(const Sample *y, int shift, int count, const int *red,
                             const int *green, const int *blue, const YuvCoefficients &c,
                             uint32_t *out)
{
    for (int x = 0; x < count; ++x) {
        const int luma = (int(y[x] >> shift) - c.yOffset) * c.yScale + (kOne >> 1);
        out[x] = 0xff000000u | (clampToByte(luma + red[x]) << 16)
                | (clampToByte(luma - green[x]) << 8) | clampToByte(luma + blue[x]);
    }
}

// One chunk of pixels sharing chroma rows: the terms, then one or two rows of luma. Plain
// functions per sample size, as run-time clones cannot be templates.
template<typename Sample>
VECTOR_INLINE void yuvChunk(const Sample *u, const Sample *v, int uvStep, int shift,
                            int count, const Sample *y0, const Sample *y1,
                            const YuvCoefficients &c, uint32_t *out0, uint32_t *out1)
{
    int red[kChunk + 1];
    int green[kChunk + 1];
    int blue[kChunk + 1];
    if (uvStep == 1)
        chromaTerms<Sample, 1>(u, v, shift, count, c, red, green, blue);
    else
        chromaTerms<Sample, 2>(u, v, shift, count, c, red, green, blue);
    lumaChunk(y0, shift, count, red, green, blue, c, out0);
    if (y1)
        lumaChunk(y1, shift, count, red, green, blue, c, out1);
}

VECTOR_CLONES void yuvChunk8(const uint8_t *u, const uint8_t *v, int uvStep, int count,
                             const uint8_t *y0, const uint8_t *y1, const YuvCoefficients &c,
                             uint32_t *out0, uint32_t *out1)
{
    yuvChunk(u, v, uvStep, 0, count, y0, y1, c, out0, out1);
}

VECTOR_CLONES void yuvChunk16(const uint16_t *u, const uint16_t *v, int uvStep, int shift,
                              int count, const uint16_t *y0, const uint16_t *y1,
                              const YuvCoefficients &c, uint32_t *out0, uint32_t *out1)
{
    yuvChunk(u, v, uvStep, shift, count, y0, y1, c, out0, out1);
}

inline void yuvChunkOf(const uint8_t *u, const uint8_t *v, int uvStep, int, int count,
                       const uint8_t *y0, const uint8_t *y1, const YuvCoefficients &c,
                       uint32_t *out0, uint32_t *out1)
{
    yuvChunk8(u, v, uvStep, count, y0, y1, c, out0, out1);
}

inline void yuvChunkOf(const uint16_t *u, const uint16_t *v, int uvStep, int shift, int count,
                       const uint16_t *y0, const uint16_t *y1, const YuvCoefficients &c,
                       uint32_t *out0, uint32_t *out1)
{
    yuvChunk16(u, v, uvStep, shift, count, y0, y1, c, out0, out1);
}

// Row `row` of a plane of the mapped frame.
template<typename Sample>
const Sample *rowOf(const QVideoFrame &frame, int plane, int row)
{
    return reinterpret_cast<const Sample *>(frame.bits(plane)
                                            + qsizetype(row) * frame.bytesPerLine(plane));
}

// Whole rows of the plane in the mapped frame.
int planeRows(const QVideoFrame &frame, int plane)
{
    const int bytesPerLine = frame.bytesPerLine(plane);
    return bytesPerLine > 0 ? int(frame.mappedBytes(plane) / bytesPerLine) : 0;
}

// YUV with chroma subsampled by two horizontally and, when verticalShift is 1, vertically.
// Planar: U and V in planes uPlane and vPlane. Semi-planar (interleaved true): U and V
// interleaved in plane 1, V first when swapChroma.
template<typename Sample>
void convertYuv(const QVideoFrame &frame, QImage &target, int verticalShift, int shift,
                bool interleaved, bool swapChroma)
{
    const YuvCoefficients c = coefficientsFor(frame.surfaceFormat());
    const int width = frame.width();
    const int height = frame.height();
    const int rowsPerChroma = 1 << verticalShift;
    // Some buffers round the chroma rows of an odd height down: the last row then shares the
    // one before it.
    const int chromaRows = planeRows(frame, interleaved ? 1 : 2);
    for (int row = 0; row < height; row += rowsPerChroma) {
        const int chromaRow = std::min(row >> verticalShift, chromaRows - 1);
        const Sample *u = nullptr;
        const Sample *v = nullptr;
        if (interleaved) {
            const Sample *uv = rowOf<Sample>(frame, 1, chromaRow);
            u = uv + (swapChroma ? 1 : 0);
            v = uv + (swapChroma ? 0 : 1);
        } else {
            u = rowOf<Sample>(frame, swapChroma ? 2 : 1, chromaRow);
            v = rowOf<Sample>(frame, swapChroma ? 1 : 2, chromaRow);
        }
        const int uvStep = interleaved ? 2 : 1;
        const bool twoRows = rowsPerChroma == 2 && row + 1 < height;
        const Sample *y0 = rowOf<Sample>(frame, 0, row);
        const Sample *y1 = twoRows ? rowOf<Sample>(frame, 0, row + 1) : nullptr;
        auto *out0 = reinterpret_cast<uint32_t *>(target.scanLine(row));
        auto *out1 = twoRows ? reinterpret_cast<uint32_t *>(target.scanLine(row + 1)) : nullptr;
        for (int start = 0; start < width; start += kChunk) {
            const int offset = (start >> 1) * uvStep;
            yuvChunkOf(u + offset, v + offset, uvStep, shift, std::min(kChunk, width - start),
                       y0 + start, y1 ? y1 + start : nullptr, c, out0 + start,
                       out1 ? out1 + start : nullptr);
        }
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
            if (x + 1 < width)
                out[x + 1] = pixel((int(in[offsets[2]]) - c.yOffset) * c.yScale + (kOne >> 1),
                                   red, green, blue);
        }
    }
}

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
            const uint32_t a = opaque ? 0xffu : in[alpha];
            out[x] = (a << 24) | (uint32_t(in[red]) << 16) | (uint32_t(in[green]) << 8)
                    | in[blue];
        }
    }
}

// Copies rows of 32-bit pixels, making the alpha byte opaque.
void copyOpaqueRows(const QVideoFrame &frame, QImage &target)
{
    const int width = frame.width();
    for (int row = 0; row < frame.height(); ++row) {
        const auto *in = rowOf<uint32_t>(frame, 0, row);
        auto *out = reinterpret_cast<uint32_t *>(target.scanLine(row));
        for (int x = 0; x < width; ++x)
            out[x] = in[x] | 0xff000000u;
    }
}

} // namespace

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

namespace {

// Whether the mapped frame holds every sample the conversion of its format reads: all its
// planes, every luma row, whole rows of 32-bit or 4:2:2 pixels, and at least one chroma row
// per plane.
bool isComplete(const QVideoFrame &frame)
{
    const QVideoFrameFormat::PixelFormat format = frame.pixelFormat();
    const int width = frame.width();
    const int chromaWidth = (width + 1) / 2;
    const auto rowsFit = [&frame](int plane, int rows, qsizetype rowBytes) {
        return plane < frame.planeCount() && frame.bytesPerLine(plane) >= rowBytes
                && planeRows(frame, plane) >= rows;
    };
    switch (format) {
    case QVideoFrameFormat::Format_YUV420P:
    case QVideoFrameFormat::Format_YV12:
    case QVideoFrameFormat::Format_YUV422P:
        return rowsFit(0, frame.height(), width) && rowsFit(1, 1, chromaWidth)
                && rowsFit(2, 1, chromaWidth);
    case QVideoFrameFormat::Format_YUV420P10:
        return rowsFit(0, frame.height(), 2 * width) && rowsFit(1, 1, 2 * chromaWidth)
                && rowsFit(2, 1, 2 * chromaWidth);
    case QVideoFrameFormat::Format_NV12:
    case QVideoFrameFormat::Format_NV21:
        return rowsFit(0, frame.height(), width) && rowsFit(1, 1, 2 * chromaWidth);
    case QVideoFrameFormat::Format_P010:
    case QVideoFrameFormat::Format_P016:
        return rowsFit(0, frame.height(), 2 * width) && rowsFit(1, 1, 4 * chromaWidth);
    case QVideoFrameFormat::Format_UYVY:
    case QVideoFrameFormat::Format_YUYV:
        return rowsFit(0, frame.height(), 4 * chromaWidth);
    default:
        return rowsFit(0, frame.height(), 4 * qsizetype(width));
    }
}

} // namespace

bool MediaFrameConverter::convert(const QVideoFrame &frame, QImage &target)
{
    const QVideoFrameFormat::PixelFormat format = frame.pixelFormat();
    if (!supports(format) || target.format() != QImage::Format_ARGB32
        || target.size() != frame.size() || !target.isDetached())
        return false;
    QVideoFrame mapped = frame;
    if (!mapped.map(QVideoFrame::ReadOnly))
        return false;
    if (!isComplete(mapped)) {
        mapped.unmap();
        return false;
    }

    switch (format) {
    case QVideoFrameFormat::Format_BGRA8888:
    case QVideoFrameFormat::Format_BGRA8888_Premultiplied:
        copyRows(mapped, target);
        break;
    case QVideoFrameFormat::Format_BGRX8888:
        copyOpaqueRows(mapped, target);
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
        swizzleRows(mapped, target, 3, 2, 1, false, 0);
        break;
    case QVideoFrameFormat::Format_XBGR8888:
        swizzleRows(mapped, target, 3, 2, 1, true, 0);
        break;
    case QVideoFrameFormat::Format_YUV420P:
        convertYuv<uint8_t>(mapped, target, 1, 0, false, false);
        break;
    case QVideoFrameFormat::Format_YV12:
        convertYuv<uint8_t>(mapped, target, 1, 0, false, true);
        break;
    case QVideoFrameFormat::Format_YUV422P:
        convertYuv<uint8_t>(mapped, target, 0, 0, false, false);
        break;
    case QVideoFrameFormat::Format_YUV420P10:
        // Ten significant bits in the low end of each 16-bit sample.
        convertYuv<uint16_t>(mapped, target, 1, 2, false, false);
        break;
    case QVideoFrameFormat::Format_NV12:
        convertYuv<uint8_t>(mapped, target, 1, 0, true, false);
        break;
    case QVideoFrameFormat::Format_NV21:
        convertYuv<uint8_t>(mapped, target, 1, 0, true, true);
        break;
    case QVideoFrameFormat::Format_P010:
    case QVideoFrameFormat::Format_P016:
        // Significant bits in the high end of each 16-bit sample.
        convertYuv<uint16_t>(mapped, target, 1, 8, true, false);
        break;
    case QVideoFrameFormat::Format_UYVY:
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
