#pragma once

// Test media made by the tests themselves: the stand-in runtime's static patterns written to
// files (or streams) with the FFmpeg command-line tool, and the patterns to compare with.

#include <QByteArray>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <cstdlib>

namespace MediaTest {

/// Pattern a or b of the stand-in (see its README section), as ARGB32.
inline QImage pattern(char which, int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y) {
        auto *row = reinterpret_cast<quint32 *>(image.scanLine(y));
        for (int x = 0; x < width; ++x) {
            quint32 blue = quint32(x % 256);
            quint32 green = quint32(y % 256);
            quint32 red = quint32(16 * ((x / 256) % 16) + ((y / 256) % 16));
            if (which == 'b') {
                blue = 255 - blue;
                green = 255 - green;
                red = 255 - red;
            }
            row[x] = 0xff000000u | (red << 16) | (green << 8) | blue;
        }
    }
    return image;
}

/// The largest difference of any colour channel of any pixel, and the mean difference.
struct Difference
{
    int maximum = 0;
    double mean = 0;
};

inline Difference difference(const QImage &a, const QImage &b)
{
    Difference result;
    if (a.size() != b.size())
        return { 256, 256 };
    const QImage left = a.convertToFormat(QImage::Format_ARGB32);
    const QImage right = b.convertToFormat(QImage::Format_ARGB32);
    qint64 sum = 0;
    for (int y = 0; y < left.height(); ++y) {
        const uchar *l = left.constScanLine(y);
        const uchar *r = right.constScanLine(y);
        for (int x = 0; x < left.width() * 4; ++x) {
            if (x % 4 == 3)
                continue;
            const int d = std::abs(int(l[x]) - int(r[x]));
            result.maximum = std::max(result.maximum, d);
            sum += d;
        }
    }
    result.mean = double(sum) / (double(left.width()) * left.height() * 3);
    return result;
}

inline QString ffmpeg()
{
    return QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
}

/// The FFmpeg arguments that read `count` raw BGRA frames of this size and rate from standard
/// input; the caller appends the output options.
inline QStringList rawInput(QSize size, int fps)
{
    return { QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
             QStringLiteral("-y"), QStringLiteral("-f"), QStringLiteral("rawvideo"),
             QStringLiteral("-pix_fmt"), QStringLiteral("bgra"), QStringLiteral("-s"),
             QStringLiteral("%1x%2").arg(size.width()).arg(size.height()),
             QStringLiteral("-r"), QString::number(fps), QStringLiteral("-i"),
             QStringLiteral("-") };
}

/// Writes `count` copies of image at fps into path, encoded with the output arguments
/// (codec and container options). The error text of FFmpeg, or empty on success.
inline QString encode(const QString &path, const QImage &image, int fps, int count,
                      const QStringList &outputArguments)
{
    QProcess process;
    process.start(ffmpeg(), rawInput(image.size(), fps) + outputArguments + QStringList { path });
    if (!process.waitForStarted())
        return QStringLiteral("ffmpeg did not start: ") + process.errorString();
    const QImage frame = image.convertToFormat(QImage::Format_ARGB32);
    const QByteArray bytes(reinterpret_cast<const char *>(frame.constBits()), frame.sizeInBytes());
    for (int i = 0; i < count; ++i) {
        process.write(bytes);
        process.waitForBytesWritten(-1);
    }
    process.closeWriteChannel();
    if (!process.waitForFinished(120000) || process.exitCode() != 0)
        return QStringLiteral("ffmpeg failed: ") + QString::fromUtf8(process.readAllStandardError());
    return {};
}

/// Lossless: FFV1 in Matroska keeping the 32-bit pixels as they are.
inline QStringList ffv1()
{
    return { QStringLiteral("-c:v"), QStringLiteral("ffv1"), QStringLiteral("-pix_fmt"),
             QStringLiteral("bgr0") };
}

/// Lossy: H.264 in 4:2:0, BT.709 limited range.
inline QStringList h264()
{
    return { QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"),
             QStringLiteral("veryfast"), QStringLiteral("-crf"), QStringLiteral("18"),
             QStringLiteral("-pix_fmt"), QStringLiteral("yuv420p"),
             QStringLiteral("-vf"), QStringLiteral("scale=out_color_matrix=bt709:out_range=tv"),
             QStringLiteral("-colorspace"), QStringLiteral("bt709"),
             QStringLiteral("-color_range"), QStringLiteral("tv") };
}

} // namespace MediaTest
