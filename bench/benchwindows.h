#pragma once

// What the pixel benchmarks share: the stand-in's test picture, fixtures spread over it, and the
// fixture pool's way of sharing one frame's fixtures between pool jobs and the calling thread.

#include <QImage>
#include <QSemaphore>
#include <QSize>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <vector>

#include <libtez/output/windowgeometry.h>

namespace BenchWindows {

inline constexpr QSize kFrameSize(1920, 1080);
inline constexpr QSize kWindowSize(54, 36);

// The video stand-in's pattern a.
inline QImage patternFrame()
{
    QImage frame(kFrameSize, QImage::Format_ARGB32);
    for (int y = 0; y < frame.height(); ++y) {
        uchar *line = frame.scanLine(y);
        for (int x = 0; x < frame.width(); ++x) {
            line[x * 4 + 0] = uchar(x);
            line[x * 4 + 1] = uchar(y);
            line[x * 4 + 2] = uchar(16 * ((x / 256) % 16) + (y / 256) % 16);
            line[x * 4 + 3] = 0xFF;
        }
    }
    return frame;
}

// count windows spread evenly over the frame, absolutely placed.
inline std::vector<WindowGeometry> fixtures(int count, float rotation)
{
    std::vector<WindowGeometry> geometries;
    int columns = 1;
    while (columns * columns < count)
        ++columns;
    const int rows = (count + columns - 1) / columns;
    for (int i = 0; i < count; ++i) {
        FixtureSettings settings;
        settings.rotation = rotation;
        settings.position = QPoint(20 + (i % columns) * (kFrameSize.width() - 100) / columns,
                                   20 + (i / columns) * (kFrameSize.height() - 80) / rows);
        WindowGeometry geometry;
        geometry.windowSize = kWindowSize;
        geometry.rotation = rotation;
        geometry.region = WindowGeometry::regionRect(settings, kWindowSize, true, {}, kFrameSize);
        geometries.push_back(geometry);
    }
    return geometries;
}

// The fixture pool's way (FixturePool and FrameBatch): jobs for shares of at least perJob
// fixtures, at most one per pool thread, the calling thread taking a share as well; whoever is
// free takes the next fixture. Returns the number of threads that worked.
template<typename Job>
int runShared(QThreadPool &pool, int count, int perJob, const Job &job)
{
    std::atomic<int> next = 0;
    const auto work = [&] {
        for (int i = next.fetch_add(1); i < count; i = next.fetch_add(1))
            job(i);
    };
    const int jobs = std::min((count + perJob - 1) / perJob, pool.maxThreadCount()) - 1;
    QSemaphore done;
    for (int i = 0; i < jobs; ++i) {
        pool.start([&work, &done] {
            work();
            done.release();
        });
    }
    work();
    done.acquire(jobs);
    return jobs + 1;
}

} // namespace BenchWindows
