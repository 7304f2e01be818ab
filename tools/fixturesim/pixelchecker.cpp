/*
 * Decides whether a packet's pixels show one of two computed test patterns. check() first sorts
 * out packets it cannot judge, then places the fixture's window in the frame and counts differing
 * pixels. Rendering and counting both rely on expectedPixel(), so produced and expected bytes
 * follow one formula.
 */
#include "pixelchecker.h"

namespace {

// The window of a fixture in absolute positioning starts 4 pixels right of and below its
// position.
constexpr int kWindowOffset = 4;

} // namespace

PixelChecker::Result PixelChecker::check(
    const SimPackets::DataPacket &packet, bool absolute, QSize resolution) const
{
    if (m_mode == Mode::Off || packet.statusRequest || !absolute
        || packet.rotationCode != SimPackets::rotationCode(0.0f))
        return {};

    const QSize frame(packet.frameWidth, packet.frameHeight);
    const QPoint origin(int(packet.x) + kWindowOffset, int(packet.y) + kWindowOffset);
    const qsizetype windowPixels = qsizetype(resolution.width()) * resolution.height();
    if (packet.pixels.size() != windowPixels * 3)
        return {Verdict::Mismatch, windowPixels};

    // Mode Any tries A first and keeps its count, so a frame matching neither pattern is reported
    // by its difference from A. A window wholly outside the frame is black in both patterns and
    // counts as A.
    const Pattern first = m_mode == Mode::PatternB ? Pattern::B : Pattern::A;
    const qsizetype wrong = countWrongPixels(first, frame, origin, resolution, packet.pixels);
    if (wrong == 0)
        return {first == Pattern::A ? Verdict::MatchesA : Verdict::MatchesB, 0};
    if (m_mode == Mode::Any
        && countWrongPixels(Pattern::B, frame, origin, resolution, packet.pixels) == 0)
        return {Verdict::MatchesB, 0};
    return {Verdict::Mismatch, wrong};
}

std::array<quint8, 3> PixelChecker::expectedPixel(Pattern pattern, QSize frame, int x, int y)
{
    // Tested before the inversion below, so outside pixels are black in pattern B too, not white.
    if (x < 0 || y < 0 || x >= frame.width() || y >= frame.height())
        return {0, 0, 0};
    // Blue and green repeat every 256 pixels, so red tells the tiles apart: column in the high
    // four bits, row in the low four. Pixel (300, 520) has blue 44, green 8 and red 16 * 1 + 2 =
    // 18; pattern B makes that red 237, green 247, blue 211.
    const quint8 blue = quint8(x % 256);
    const quint8 green = quint8(y % 256);
    const quint8 red = quint8(16 * ((x / 256) % 16) + (y / 256) % 16);
    if (pattern == Pattern::B)
        return {quint8(255 - red), quint8(255 - green), quint8(255 - blue)};
    return {red, green, blue};
}

QByteArray PixelChecker::render(Pattern pattern, QSize frame, QPoint origin, QSize window)
{
    QByteArray rgb;
    rgb.reserve(qsizetype(window.width()) * window.height() * 3);
    for (int r = 0; r < window.height(); ++r) {
        for (int c = 0; c < window.width(); ++c) {
            const auto pixel = expectedPixel(pattern, frame, origin.x() + c, origin.y() + r);
            rgb.append(char(pixel[0])).append(char(pixel[1])).append(char(pixel[2]));
        }
    }
    return rgb;
}

qsizetype PixelChecker::countWrongPixels(
    Pattern pattern, QSize frame, QPoint origin, QSize window, QByteArrayView rgb)
{
    const qsizetype windowPixels = qsizetype(window.width()) * window.height();
    // The loop below indexes rgb without further bounds checks and relies on this size.
    if (rgb.size() != windowPixels * 3)
        return windowPixels;
    qsizetype wrong = 0;
    const auto *bytes = reinterpret_cast<const quint8 *>(rgb.data());
    for (int r = 0; r < window.height(); ++r) {
        for (int c = 0; c < window.width(); ++c) {
            const auto pixel = expectedPixel(pattern, frame, origin.x() + c, origin.y() + r);
            const quint8 *got = bytes + (qsizetype(r) * window.width() + c) * 3;
            if (got[0] != pixel[0] || got[1] != pixel[1] || got[2] != pixel[2])
                ++wrong;
        }
    }
    return wrong;
}
