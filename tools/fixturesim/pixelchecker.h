#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QPoint>
#include <QSize>

#include <array>

#include "simpackets.h"

/// Compares the pixels of a data packet with the stand-in video's static test patterns, for
/// fixtures in absolute positioning with rotation 0: window pixel (c, r) is frame pixel
/// (x + 4 + c, y + 4 + r), black outside the frame. Stateless apart from its mode; any thread.
class PixelChecker
{
public:
    enum class Mode { Off, PatternA, PatternB, Any };
    enum class Pattern { A, B };
    enum class Verdict { Unchecked, MatchesA, MatchesB, Mismatch };

    struct Result
    {
        Verdict verdict = Verdict::Unchecked;
        qsizetype wrongPixels = 0; ///< against the expected pattern (pattern a in mode Any)
    };

    explicit PixelChecker(Mode mode = Mode::Off) : m_mode(mode) { }

    Mode mode() const { return m_mode; }

    /// Checks packet's pixels for a fixture of the given window resolution. Status requests,
    /// relative positioning and rotations other than 0 are not checked. A pixel block of the
    /// wrong size counts every window pixel as wrong.
    [[nodiscard]] Result check(
        const SimPackets::DataPacket &packet, bool absolute, QSize resolution) const;

    /// Red, green, blue of frame pixel (x, y); black outside frame.
    [[nodiscard]] static std::array<quint8, 3> expectedPixel(
        Pattern pattern, QSize frame, int x, int y);
    /// The RGB bytes a window of the given size at frame pixel origin should carry.
    [[nodiscard]] static QByteArray render(
        Pattern pattern, QSize frame, QPoint origin, QSize window);
    /// Number of window pixels in rgb that differ from the pattern.
    [[nodiscard]] static qsizetype countWrongPixels(
        Pattern pattern, QSize frame, QPoint origin, QSize window, QByteArrayView rgb);

private:
    Mode m_mode;
};
