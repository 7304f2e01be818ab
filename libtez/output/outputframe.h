#pragma once

#include <QMetaType>
#include <QtGlobal>

#include <array>
#include <memory>

#include <libtez/output/outputstate.h>
#include <libtez/output/testpattern.h>
#include <libtez/tez_export.h>

/// The output controls as they apply to one frame of one stream: the state's snapshot taken once
/// for the frame, its levels computed once at the frame's time, and the scale tables made from
/// them, so that every fixture job of the frame decides and scales without a lock or a clock.
///
/// For each fixture, the first that applies wins: blackout fully down (zeros); mute (zeros);
/// identify (white and black at 2 Hz, scaled only by a blackout on its way); the fixture's own
/// test pattern; the global test pattern; the picture, that is the frame the stream hands over
/// (live or frozen). Intensity and a blackout on its way scale the rest. Where the result does
/// not use the picture, plan() says so and the fixture skips the sampling.
///
/// A plain value, copied to the frame's jobs and read by many threads at once. A default one is
/// neutral: every fixture takes its picture as it is, byte for byte.
class TEZ_EXPORT OutputFrame
{
public:
    using Clock = OutputState::Clock;

    /// Half a period of identify's flashing: white, then black, twice a second.
    static constexpr std::chrono::milliseconds kIdentifyPhase { 250 };

    enum class Content : quint8 {
        Skip, ///< send nothing: the picture is called for and there is none
        Picture, ///< the window of the frame
        Zeros,
        White,
        Pattern,
    };

    /// What one fixture shows in this frame.
    struct Plan
    {
        Content content = Content::Picture;
        TestPattern::Kind pattern = TestPattern::Kind::Off;
        bool identify = false; ///< scaled as identify is: by the blackout alone
        bool scaled = false; ///< the bytes go through a scale table

        friend bool operator==(const Plan &, const Plan &) = default;
    };

    OutputFrame() = default;
    /// state at time; a state that changes nothing then is dropped, and the frame is neutral.
    /// lossPattern: the global test pattern where the state sets none, for a frame sent while no
    /// video source delivers and the input's loss output is the test pattern; Off for none.
    OutputFrame(std::shared_ptr<const OutputState> state, Clock::time_point time,
                TestPattern::Kind lossPattern = TestPattern::Kind::Off);

    [[nodiscard]] bool isNeutral() const { return !m_state; }
    [[nodiscard]] bool freeze() const { return m_state && m_state->freeze; }
    /// Whether some fixture has something to show when no picture comes: what the own clock
    /// of a stream without video sends.
    [[nodiscard]] bool showsWithoutPicture() const;
    [[nodiscard]] double blackoutLevel() const { return m_blackout; }
    [[nodiscard]] double intensityLevel() const { return m_intensity; }

    /// What the fixture shows; hasPicture: whether the frame carries a picture.
    [[nodiscard]] Plan plan(quint64 fixtureId, bool hasPicture) const;
    /// Makes the plan's bytes in width × height packed RGB pixels: paints what does not come
    /// from the picture (number is what the id pattern shows), then scales. For Picture, rgb
    /// already holds the window of the frame.
    void compose(const Plan &plan, uchar *rgb, int width, int height, int number) const;

private:
    using ScaleTable = std::array<uchar, 256>;
    static void makeTable(ScaleTable &table, double factor);

    std::shared_ptr<const OutputState> m_state; // null: neutral
    Clock::time_point m_time {};
    TestPattern::Kind m_test = TestPattern::Kind::Off; // the global test pattern in force
    double m_blackout = 0.0;
    double m_intensity = 1.0;
    double m_contentFactor = 1.0;
    double m_identifyFactor = 1.0;
    ScaleTable m_contentTable {};
    ScaleTable m_identifyTable {};
};

Q_DECLARE_METATYPE(OutputFrame)
