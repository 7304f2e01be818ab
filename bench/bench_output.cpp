// What the output controls cost the fixtures' part of the frame path: 340 fixtures of 54 x 36 on
// a 1920 x 1080 frame, every fixture's Fixture::processVideoFrame() on one thread, as a pool
// worker calls it, with the output controls in each state; the floor is the window's sampling
// alone (PixelWindow::render, the whole of the work before the controls existed). With nothing
// set every fixture's bytes are compared with those of a frame sent without any output control.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QLoggingCategory>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include <libtez/network/networkthreadinterface.h>
#include <libtez/network/udpframesender.h>
#include <libtez/output/fixture.h>
#include <libtez/output/outputframe.h>
#include <libtez/output/outputstate.h>
#include <libtez/output/pixelwindow.h>
#include <libtez/output/windowgeometry.h>

#include "fixturepackets.h"
#include "framepattern.h"

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using Clock = OutputState::Clock;

namespace {

constexpr int kFixtures = 340;
constexpr int kFrames = 300;
constexpr QSize kFrameSize(1920, 1080);
constexpr QSize kWindowSize(54, 36);

// Lays the fixtures out in a grid of 20 columns and, rounded up, 17 rows. Columns are 91 pixels
// apart and rows about 59, so windows of 54 x 36 do not overlap. The last one starts at 1749, 961
// and ends at 1803, 997, inside the frame.
QPoint positionOf(int index)
{
    constexpr int kColumns = 20;
    constexpr int kRows = (kFixtures + kColumns - 1) / kColumns;
    return { 20 + (index % kColumns) * (kFrameSize.width() - 100) / kColumns,
             20 + (index / kColumns) * (kFrameSize.height() - 80) / kRows };
}

constexpr TezPeerId kPeerId = 0x0a0b0c0d0e0f;

// The fixtures keep the sender's pointer, so the sender must outlive the returned vector. Ids run
// from 1 to 340, one more than the index, and the modes in main() address fixtures by these ids.
std::vector<std::unique_ptr<Fixture>> makeFixtures(FrameSender *sender)
{
    std::vector<std::unique_ptr<Fixture>> fixtures;
    for (int i = 0; i < kFixtures; ++i) {
        auto fixture = std::make_unique<Fixture>(nullptr, TezFixtureId(i + 1), sender, kPeerId);
        FixturePackets::Status status;
        status.id = quint64(i + 1);
        status.x = quint16(positionOf(i).x());
        status.y = quint16(positionOf(i).y());
        status.width = quint16(kWindowSize.width());
        status.height = quint16(kWindowSize.height());
        // Position and size reach the fixture by way of a status packet, so its window must agree
        // with the geometry main() builds from positionOf() for the floor.
        fixture->parseStatus(status.packet());
        fixtures.push_back(std::move(fixture));
    }
    return fixtures;
}

// Takes a copy because it sorts. Of an even number it returns the upper of the two middle values,
// index 150 of 300; an empty vector makes at() throw.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

// The median time of one frame over all fixtures, in microseconds.
double timeFrames(const std::function<void()> &frame)
{
    // Ten untimed runs come first, so that cold caches and work done on first use stay out of the
    // figures.
    for (int i = 0; i < 10; ++i)
        frame();
    std::vector<double> times;
    QElapsedTimer timer;
    for (int i = 0; i < kFrames; ++i) {
        timer.start();
        frame();
        // One value a frame, so that the median can disregard single frames held up by the system,
        // which a mean over the whole run would include.
        times.push_back(double(timer.nsecsElapsed()) / 1000.0);
    }
    return median(times);
}

// One row of the table: the label and a function that makes the state for a given moment. Taking
// the moment as an argument lets a fade be placed relative to the frame.
struct Mode
{
    const char *name;
    std::function<OutputState(Clock::time_point)> state; // empty: no output control at all
};

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    QLoggingCategory::setFilterRules(u"libtez.*.debug=false"_s);
    // No transport: the fixtures are only converted here, never sent.
    NetworkThreadInterface network(nullptr);
    // Declared before the fixtures, which use it, and so destroyed after them.
    UdpFrameSender sender(&network);
    const std::vector<std::unique_ptr<Fixture>> fixtures = makeFixtures(&sender);
    VideoFrame frame;
    frame.image = patternA(kFrameSize.width(), kFrameSize.height());

    // The floor: the sampling alone, into windows of the same geometry.
    std::vector<WindowGeometry> geometries;
    // The same positions and window size as in makeFixtures(), so that the floor samples the same
    // parts of the picture.
    for (int i = 0; i < kFixtures; ++i) {
        FixtureSettings settings;
        settings.position = positionOf(i);
        WindowGeometry geometry;
        geometry.windowSize = kWindowSize;
        geometry.region = WindowGeometry::regionRect(settings, kWindowSize, true, {}, kFrameSize);
        geometries.push_back(geometry);
    }
    // One window for each fixture, kept across frames, so whatever a window holds on to between
    // calls is reused as it would be in a fixture.
    std::vector<PixelWindow> windows(kFixtures);
    const double floor = timeFrames([&] {
        for (int i = 0; i < kFixtures; ++i)
            (void)windows[std::size_t(i)].render(frame.image, geometries[std::size_t(i)]);
    });

    // The bytes of a frame without any output control, to compare with.
    std::vector<QByteArray> plain;
    // Must run before the modes, since pixels() is read again after each of them and compared with
    // these copies. The picture stays the same throughout, so a difference comes from the output
    // control.
    for (const auto &fixture : fixtures) {
        fixture->processVideoFrame(frame);
        plain.push_back(fixture->pixels());
    }

    // The first two rows tell apart a frame with no state at all and one with a state in which
    // nothing is set. The later ones set one control each.
    const std::vector<Mode> modes {
        { "no output control", {} },
        { "nothing set", [](Clock::time_point) { return OutputState(); } },
        { "intensity 1.0 set",
          [](Clock::time_point now) {
              OutputState state;
              state.intensity = 1.0;
              // The fade goes from 1.0 to 1.0 and its second is over exactly at now, so the
              // control is set but should leave the picture as it is.
              state.intensityLevel = Fade(1.0, 1.0, now - 1s, 1s);
              return state;
          } },
        { "intensity 0.5",
          [](Clock::time_point) {
              OutputState state;
              state.intensity = 0.5;
              state.intensityLevel = Fade(0.5);
              return state;
          } },
        { "blackout fading",
          [](Clock::time_point now) {
              OutputState state;
              state.blackout = true;
              // Starts an hour ago and lasts two. As the state is made anew for each frame, the
              // fade is at half its time in all of them and never finishes during the run.
              state.blackoutLevel = Fade(0.0, 1.0, now - 1h, 2h);
              return state;
          } },
        { "blackout",
          [](Clock::time_point) {
              OutputState state;
              state.blackout = true;
              state.blackoutLevel = Fade(1.0);
              return state;
          } },
        { "test red",
          [](Clock::time_point) {
              OutputState state;
              state.test = TestPattern::Kind::Red;
              return state;
          } },
        { "test id",
          [](Clock::time_point) {
              OutputState state;
              state.test = TestPattern::Kind::Id;
              return state;
          } },
        { "identify 1",
          [](Clock::time_point now) {
              OutputState state;
              // A single fixture, id 170, is identified; the end an hour ahead keeps that going
              // for the whole run.
              OutputState::FixtureEntry &entry = state.entry(kFixtures / 2);
              entry.identifyStart = now;
              entry.identifyEnd = now + 1h;
              return state;
          } },
        { "all muted",
          [](Clock::time_point) {
              OutputState state;
              // Entries go by fixture id, hence 1 to 340. They are made again for each frame, and
              // that happens inside the timed part.
              for (int i = 1; i <= kFixtures; ++i)
                  state.entry(quint64(i)).muted = true;
              return state;
          } },
    };

    std::printf("Output controls in the frame path: %d fixtures of %d x %d on %d x %d, one "
                "thread,\nmedian of %d frames; floor: the sampling alone (%.1f us a frame)\n\n",
                kFixtures, kWindowSize.width(), kWindowSize.height(), kFrameSize.width(),
                kFrameSize.height(), kFrames, floor);
    std::printf("%-20s %12s %12s %10s %s\n", "output", "us/frame", "ns/fixture", "x floor",
                "bytes as without controls");
    for (const Mode &mode : modes) {
        // An empty function gives a default OutputFrame, the case without any control. Otherwise
        // one reading of the clock serves both the state and the frame, so fades are placed and
        // evaluated at the same instant.
        const auto output = [&mode] {
            if (!mode.state)
                return OutputFrame();
            const Clock::time_point now = Clock::now();
            return OutputFrame(std::make_shared<const OutputState>(mode.state(now)), now);
        };
        // The timed part includes making the state and the OutputFrame, once a frame, besides the
        // work of the 340 fixtures.
        const double us = timeFrames([&] {
            // Taken once a frame, as the stream does.
            const OutputFrame taken = output();
            for (int i = 0; i < kFixtures; ++i)
                fixtures[std::size_t(i)]->processVideoFrame(frame, taken, i + 1);
        });
        // The fixtures still hold the bytes of the last timed frame. One fixture that differs is
        // enough for the whole row to say so, and for modes that alter the picture that is the
        // expected answer.
        bool same = true;
        for (std::size_t i = 0; i < fixtures.size(); ++i)
            same = same && fixtures[i]->pixels() == plain[i];
        // A frame of 340 us would print as 1000 ns a fixture. The ratio to the floor shows what
        // the mode costs beyond sampling: 1.00 would mean nothing.
        std::printf("%-20s %12.1f %12.1f %10.2f %s\n", mode.name, us, us * 1000.0 / kFixtures,
                    us / floor, same ? "same" : "differ");
    }
    return 0;
}
