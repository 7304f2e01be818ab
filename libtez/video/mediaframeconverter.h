#pragma once

#include <QImage>
#include <QVideoFrame>
#include <QVideoFrameFormat>

#include <libtez/tez_export.h>

/// Turns a decoded video frame into the library's 32-bit frame (QImage::Format_ARGB32: bytes
/// blue, green, red, alpha), once per frame and without going through QVideoFrame::toImage():
/// packed RGB formats are copied or swizzled row by row, planar and semi-planar YUV
/// (4:2:0, 4:2:2, 8 and 16 bits) are converted with fixed-point arithmetic using the frame's
/// colour space and range. Any thread; one converter per thread.
class TEZ_EXPORT MediaFrameConverter
{
public:
    /// Whether convert() handles frames of this pixel format.
    [[nodiscard]] static bool supports(QVideoFrameFormat::PixelFormat format);

    /// Writes frame into target, which must be ARGB32 and of the frame's size, and detached
    /// (no other QImage shares its pixels). False for an unsupported format, a frame that
    /// cannot be mapped or whose planes are too small for its size; target is then unchanged.
    [[nodiscard]] static bool convert(const QVideoFrame &frame, QImage &target);
};
