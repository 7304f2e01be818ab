#include <QGuiApplication>
#include <QImage>
#include <QTest>
#include <QVideoFrame>
#include <QVideoFrameFormat>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include <libtez/video/mediaframeconverter.h>

#include "mediatestsupport.h"

using namespace Qt::StringLiterals;

namespace {

// Fills every plane of a frame with a smooth pattern that differs per plane, the way decoded
// pictures do, so that each sample's place in the layout matters.
QVideoFrame filledFrame(QVideoFrameFormat::PixelFormat format, QSize size,
                        QVideoFrameFormat::ColorSpace space, QVideoFrameFormat::ColorRange range)
{
    QVideoFrameFormat frameFormat(size, format);
    frameFormat.setColorSpace(space);
    frameFormat.setColorRange(range);
    QVideoFrame frame(frameFormat);
    if (!frame.map(QVideoFrame::WriteOnly))
        return {};
    for (int plane = 0; plane < frame.planeCount(); ++plane) {
        uchar *bits = frame.bits(plane);
        const int rows = int(frame.mappedBytes(plane) / frame.bytesPerLine(plane));
        for (int y = 0; y < rows; ++y) {
            for (int x = 0; x < frame.bytesPerLine(plane); ++x)
                bits[qsizetype(y) * frame.bytesPerLine(plane) + x] =
                        uchar(40 + (x * 3 + y * 5 + plane * 70) % 180);
        }
    }
    frame.unmap();
    return frame;
}

} // namespace

/// The media input's frame converter against Qt's own conversion (toImage(), which the frame
/// path avoids for its cost), for every pixel format it takes, odd sizes included.
class tst_MediaFrameConverter : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void matchesQtsConversion_data();
    void matchesQtsConversion();
    void colourSpaces_data();
    void colourSpaces();
    void refusesWhatItCannotWrite();
    void oddHeightWithoutLastChromaRow();
};

void tst_MediaFrameConverter::matchesQtsConversion_data()
{
    QTest::addColumn<QVideoFrameFormat::PixelFormat>("format");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("alphaByte");
    QTest::addColumn<int>("tolerance");

    using F = QVideoFrameFormat;
    const QSize even(64, 48);
    // Qt's own conversion leaves the last column of an odd width out, so that column is not
    // compared; its buffers round the chroma rows of an odd height down (decoders round up),
    // which is below.
    const QSize odd(33, 18);
    // Packed RGB is exact (opaque: Qt takes alpha as premultiplied, the frame path as straight,
    // and the fixtures use no alpha); YUV may round differently by a step or two. Qt's own
    // conversion is BT.601 limited range whatever the frame says, so the layouts are compared
    // at that; the colour spaces and ranges are checked against the formulas below.
    const struct
    {
        F::PixelFormat format;
        int alphaByte;
    } packed[] = { { F::Format_BGRA8888, 3 }, { F::Format_BGRX8888, -1 },
                   { F::Format_RGBA8888, 3 }, { F::Format_RGBX8888, -1 },
                   { F::Format_ARGB8888, 0 }, { F::Format_XRGB8888, -1 },
                   { F::Format_ABGR8888, 0 }, { F::Format_XBGR8888, -1 } };
    for (const auto &entry : packed) {
        QTest::addRow("%s", qPrintable(F::pixelFormatToString(entry.format)))
                << entry.format << even << entry.alphaByte << 0;
    }
    for (const F::PixelFormat format :
         { F::Format_YUV420P, F::Format_YV12, F::Format_YUV422P, F::Format_NV12, F::Format_NV21,
           F::Format_P010, F::Format_P016, F::Format_UYVY, F::Format_YUYV }) {
        QTest::addRow("%s", qPrintable(F::pixelFormatToString(format)))
                << format << even << -1 << 3;
    }
    QTest::newRow("YUV420P odd size") << F::Format_YUV420P << odd << -1 << 3;
    QTest::newRow("NV12 odd size") << F::Format_NV12 << odd << -1 << 3;
}

void tst_MediaFrameConverter::matchesQtsConversion()
{
    QFETCH(QVideoFrameFormat::PixelFormat, format);
    QFETCH(QSize, size);
    QFETCH(int, alphaByte);
    QFETCH(int, tolerance);

    QVERIFY(MediaFrameConverter::supports(format));
    QVideoFrame frame = filledFrame(format, size, QVideoFrameFormat::ColorSpace_BT601,
                                    QVideoFrameFormat::ColorRange_Video);
    QVERIFY(frame.isValid());
    if (alphaByte >= 0) {
        QVERIFY(frame.map(QVideoFrame::ReadWrite));
        for (qsizetype i = alphaByte; i < frame.mappedBytes(0); i += 4)
            frame.bits(0)[i] = 0xff;
        frame.unmap();
    }
    QImage converted(size, QImage::Format_ARGB32);
    QVERIFY(MediaFrameConverter::convert(frame, converted));
    const QImage reference = frame.toImage().convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(reference.size(), size);
    const QRect compared(0, 0, size.width() & ~1, size.height());
    const MediaTest::Difference difference =
            MediaTest::difference(converted.copy(compared), reference.copy(compared));
    QVERIFY2(difference.maximum <= tolerance,
             qPrintable(u"off by up to %1 (mean %2)"_s.arg(difference.maximum).arg(difference.mean)));
    QCOMPARE(converted.pixel(0, 0) >> 24, 0xffu);
}

void tst_MediaFrameConverter::colourSpaces_data()
{
    QTest::addColumn<QVideoFrameFormat::ColorSpace>("space");
    QTest::addColumn<QVideoFrameFormat::ColorRange>("range");
    QTest::addColumn<double>("kr");
    QTest::addColumn<double>("kb");
    using F = QVideoFrameFormat;
    QTest::newRow("BT.601 limited") << F::ColorSpace_BT601 << F::ColorRange_Video << 0.299 << 0.114;
    QTest::newRow("BT.709 limited") << F::ColorSpace_BT709 << F::ColorRange_Video << 0.2126 << 0.0722;
    QTest::newRow("BT.709 full") << F::ColorSpace_BT709 << F::ColorRange_Full << 0.2126 << 0.0722;
    QTest::newRow("BT.2020 limited") << F::ColorSpace_BT2020 << F::ColorRange_Video << 0.2627 << 0.0593;
    QTest::newRow("undefined: BT.601") << F::ColorSpace_Undefined << F::ColorRange_Unknown << 0.299 << 0.114;
}

void tst_MediaFrameConverter::colourSpaces()
{
    QFETCH(QVideoFrameFormat::ColorSpace, space);
    QFETCH(QVideoFrameFormat::ColorRange, range);
    QFETCH(double, kr);
    QFETCH(double, kb);
    // Flat frames of a few colours against the defining equations.
    const bool full = range == QVideoFrameFormat::ColorRange_Full;
    for (const auto &[y, u, v] : { std::array { 16, 128, 128 }, std::array { 235, 128, 128 },
                                   std::array { 81, 90, 240 }, std::array { 145, 54, 34 },
                                   std::array { 41, 240, 110 }, std::array { 128, 16, 200 } }) {
        QVideoFrameFormat frameFormat(QSize(4, 2), QVideoFrameFormat::Format_YUV420P);
        frameFormat.setColorSpace(space);
        frameFormat.setColorRange(range);
        QVideoFrame frame(frameFormat);
        QVERIFY(frame.map(QVideoFrame::WriteOnly));
        std::memset(frame.bits(0), y, size_t(frame.mappedBytes(0)));
        std::memset(frame.bits(1), u, size_t(frame.mappedBytes(1)));
        std::memset(frame.bits(2), v, size_t(frame.mappedBytes(2)));
        frame.unmap();
        QImage converted(4, 2, QImage::Format_ARGB32);
        QVERIFY(MediaFrameConverter::convert(frame, converted));

        const double luma = full ? y : (y - 16) * 255.0 / 219.0;
        const double cb = (u - 128) * (full ? 1.0 : 255.0 / 224.0);
        const double cr = (v - 128) * (full ? 1.0 : 255.0 / 224.0);
        const double kg = 1.0 - kr - kb;
        const auto channel = [](double value) { return std::clamp(int(std::lround(value)), 0, 255); };
        const int red = channel(luma + 2 * (1 - kr) * cr);
        const int green = channel(luma - 2 * (1 - kb) * kb / kg * cb - 2 * (1 - kr) * kr / kg * cr);
        const int blue = channel(luma + 2 * (1 - kb) * cb);
        const QRgb pixel = converted.pixel(3, 1);
        QVERIFY2(std::abs(qRed(pixel) - red) <= 1 && std::abs(qGreen(pixel) - green) <= 1
                         && std::abs(qBlue(pixel) - blue) <= 1,
                 qPrintable(u"YUV %1 %2 %3: got %4 %5 %6, expected %7 %8 %9"_s.arg(y).arg(u).arg(v)
                                    .arg(qRed(pixel)).arg(qGreen(pixel)).arg(qBlue(pixel))
                                    .arg(red).arg(green).arg(blue)));
    }
}

void tst_MediaFrameConverter::refusesWhatItCannotWrite()
{
    const QVideoFrame frame = filledFrame(QVideoFrameFormat::Format_NV12, QSize(16, 16),
                                          QVideoFrameFormat::ColorSpace_BT709,
                                          QVideoFrameFormat::ColorRange_Video);
    QImage wrongSize(8, 8, QImage::Format_ARGB32);
    QVERIFY(!MediaFrameConverter::convert(frame, wrongSize));
    QImage wrongFormat(16, 16, QImage::Format_RGB888);
    QVERIFY(!MediaFrameConverter::convert(frame, wrongFormat));
    // Another image shares the pixels: writing would change it too.
    QImage shared(16, 16, QImage::Format_ARGB32);
    const QImage holder = shared;
    QVERIFY(!MediaFrameConverter::convert(frame, shared));
    QVERIFY(!MediaFrameConverter::supports(QVideoFrameFormat::Format_Jpeg));
}

void tst_MediaFrameConverter::oddHeightWithoutLastChromaRow()
{
    // 17 rows of luma over 8 rows of chroma: the last row takes the last chroma row there is
    // and nothing is read past the planes (the sanitizer watches).
    for (const auto format : { QVideoFrameFormat::Format_YUV420P, QVideoFrameFormat::Format_NV12 }) {
        const QVideoFrame frame = filledFrame(format, QSize(33, 17),
                                              QVideoFrameFormat::ColorSpace_BT601,
                                              QVideoFrameFormat::ColorRange_Video);
        QImage converted(33, 17, QImage::Format_ARGB32);
        QVERIFY(MediaFrameConverter::convert(frame, converted));
        const QImage reference = frame.toImage().convertToFormat(QImage::Format_ARGB32);
        QVERIFY(MediaTest::difference(converted.copy(0, 0, 32, 16), reference.copy(0, 0, 32, 16))
                        .maximum
                <= 3);
    }
}

QTEST_MAIN(tst_MediaFrameConverter)
#include "tst_mediaframeconverter.moc"
