// Time per video frame of turning every fixture's window into pixels: the whole-frame method
// against PixelWindow, as one pool job per fixture and as the library runs it (shares of the
// fixtures taken by a few pool jobs and the calling thread), with copying the same number of
// bytes as the floor; then one turned window on one thread with each sampling kernel.

#include <QElapsedTimer>
#include <QSemaphore>
#include <QImage>
#include <QTextStream>
#include <QThreadPool>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include <libtez/output/bilinearsampler.h>
#include <libtez/output/fixturepool.h>
#include <libtez/output/pixelwindow.h>
#include <libtez/output/windowgeometry.h>

#include "benchwindows.h"
#include "literalwindow.h"

using namespace Qt::StringLiterals;
using namespace BenchWindows;

namespace {

// Runs job(i) for i in [0, count) as one pool job each and returns when all have finished.
// A semaphore, not QThreadPool::waitForDone(): that also ends the pool's threads, which costs
// about a millisecond per frame in restarting them.
template<typename Job>
void runJobs(QThreadPool &pool, int count, const Job &job)
{
    QSemaphore done;
    for (int i = 0; i < count; ++i) {
        pool.start([&job, &done, i] {
            job(i);
            done.release();
        });
    }
    done.acquire(count);
}

// Mean milliseconds per call of frame(), after one call to warm up: at least minIterations
// calls, more until about minSeconds have passed, at most maxIterations.
template<typename Frame>
double millisecondsPerFrame(Frame frame, int minIterations, int maxIterations, double minSeconds)
{
    frame();
    QElapsedTimer timer;
    timer.start();
    int iterations = 0;
    while (iterations < minIterations
           || (iterations < maxIterations && timer.nsecsElapsed() < minSeconds * 1e9)) {
        frame();
        ++iterations;
    }
    return double(timer.nsecsElapsed()) / 1e6 / iterations;
}

} // namespace

int main()
{
    QTextStream out(stdout);
    const QImage frame = patternFrame();
    QThreadPool pool;
    out << "frame " << kFrameSize.width() << " x " << kFrameSize.height() << ", fixtures "
        << kWindowSize.width() << " x " << kWindowSize.height() << ", " << pool.maxThreadCount()
        << " pool threads; milliseconds per frame\n\n";
    out << u"%1 %2 %3 %4 %5 %6 %7 %8 %9 %10 %11 %12 %13 %14 %15 %16\n"_s.arg(u"fixtures"_s, 8)
                    .arg(u"rotation"_s, 8)
                    .arg(u"literal"_s, 10)
                    .arg(u"ours"_s, 9)
                    .arg(u"literal/ours"_s, 12)
                    .arg(u"memcpy"_s, 9)
                    .arg(u"ours/memcpy"_s, 11)
                    .arg(u"memcpy jobs"_s, 11)
                    .arg(u"ours/jobs"_s, 9)
                    .arg(u"ours 1 thread"_s, 13)
                    .arg(u"1 thread/memcpy"_s, 15)
                    .arg(u"batched"_s, 9)
                    .arg(u"batched/memcpy"_s, 14)
                    .arg(u"library"_s, 9)
                    .arg(u"literal/library"_s, 15)
                    .arg(u"library/memcpy"_s, 14);

    double turnedOverMemcpy = 0; // the largest ours/jobs of the turned rows
    for (const float rotation : { 0.0f, 37.0f }) {
        for (const int count : { 10, 100, 500 }) {
            const std::vector<WindowGeometry> geometries = fixtures(count, rotation);
            std::vector<std::unique_ptr<PixelWindow>> windows;
            std::vector<QByteArray> literal(static_cast<std::size_t>(count));
            for (int i = 0; i < count; ++i)
                windows.push_back(std::make_unique<PixelWindow>());

            const double oursMs = millisecondsPerFrame(
                    [&] {
                        runJobs(pool, count, [&](int i) {
                            if (!windows[i]->render(frame, geometries[i]))
                                qFatal("a window rendered nothing");
                        });
                    },
                    20, 5000, 1.0);

            // The same windows in one job per pool thread, each a contiguous run of fixtures:
            // what handing out fewer jobs would gain where a window costs less than its job.
            const int batches = std::min(count, pool.maxThreadCount());
            const double batchedMs = millisecondsPerFrame(
                    [&] {
                        runJobs(pool, batches, [&](int batch) {
                            const int end = (batch + 1) * count / batches;
                            for (int i = batch * count / batches; i < end; ++i) {
                                if (!windows[i]->render(frame, geometries[i]))
                                    qFatal("a window rendered nothing");
                            }
                        });
                    },
                    20, 5000, 1.0);

            const double sharedMs = millisecondsPerFrame(
                    [&] {
                        runShared(pool, count, int(FixturePool::kFixturesPerJob), [&](int i) {
                            if (!windows[i]->render(frame, geometries[i]))
                                qFatal("a window rendered nothing");
                        });
                    },
                    20, 5000, 1.0);

            const double serialMs = millisecondsPerFrame(
                    [&] {
                        for (int i = 0; i < count; ++i) {
                            if (!windows[i]->render(frame, geometries[i]))
                                qFatal("a window rendered nothing");
                        }
                    },
                    20, 5000, 1.0);

            // The whole-frame method costs a full smooth transform per turned fixture.
            const bool slow = rotation != 0.0f;
            const double literalMs = millisecondsPerFrame(
                    [&] {
                        runJobs(pool, count, [&](int i) {
                            literal[i] = LiteralWindow::render(frame, geometries[i]);
                        });
                    },
                    slow ? 1 : 20, slow ? 3 : 5000, slow ? 2.0 : 1.0);

            const std::size_t bytes = windows[0]->pixels().size();
            std::vector<uchar> from(bytes * std::size_t(count), 0x5A);
            std::vector<uchar> to(bytes * std::size_t(count));
            const double memcpyMs = millisecondsPerFrame(
                    [&] {
                        std::memcpy(to.data(), from.data(), from.size());
                        from[0] = to[from.size() - 1];
                    },
                    20, 100000, 1.0);
            const double memcpyJobsMs = millisecondsPerFrame(
                    [&] {
                        runJobs(pool, count, [&](int i) {
                            std::memcpy(to.data() + std::size_t(i) * bytes,
                                        from.data() + std::size_t(i) * bytes, bytes);
                        });
                    },
                    20, 5000, 1.0);

            if (rotation != 0.0f)
                turnedOverMemcpy = std::max(turnedOverMemcpy, oursMs / memcpyJobsMs);
            out << u"%1 %2 %3 %4 %5 %6 %7 %8 %9 %10 %11 %12 %13 %14 %15 %16\n"_s.arg(count, 8)
                            .arg(double(rotation), 8, 'f', 0)
                            .arg(literalMs, 10, 'f', 3)
                            .arg(oursMs, 9, 'f', 3)
                            .arg(literalMs / oursMs, 12, 'f', 1)
                            .arg(memcpyMs, 9, 'f', 3)
                            .arg(oursMs / memcpyMs, 11, 'f', 2)
                            .arg(memcpyJobsMs, 11, 'f', 3)
                            .arg(oursMs / memcpyJobsMs, 9, 'f', 2)
                            .arg(serialMs, 13, 'f', 3)
                            .arg(serialMs / memcpyMs, 15, 'f', 2)
                            .arg(batchedMs, 9, 'f', 3)
                            .arg(batchedMs / memcpyMs, 14, 'f', 2)
                            .arg(sharedMs, 9, 'f', 3)
                            .arg(literalMs / sharedMs, 15, 'f', 1)
                            .arg(sharedMs / memcpyMs, 14, 'f', 2);
            out.flush();
        }
    }

    const double waitForDoneMs = millisecondsPerFrame(
            [&] {
                for (int i = 0; i < 10; ++i)
                    pool.start([] { });
                pool.waitForDone();
            },
            20, 5000, 1.0);
    out << "\nmemcpy: one copy of all fixtures' bytes in one thread; memcpy jobs: one copy per "
           "fixture as a pool job; batched: ours in one job per pool thread; library: ours in "
           "shares as the fixture pool runs them\n"
        << "10 empty jobs waited for with QThreadPool::waitForDone(): "
        << QString::number(waitForDoneMs, 'f', 3) << " ms per frame\n";

    // One 54 x 36 window turned 37 degrees, on this thread, with each sampling kernel.
    out << "\none " << kWindowSize.width() << " x " << kWindowSize.height()
        << " window at 37 degrees, one thread, microseconds:";
    const WindowGeometry turned = fixtures(1, 37.0f).front();
    PixelWindow window;
    const BilinearSampler::Kernel chosen = BilinearSampler::kernel();
    for (const auto &[kernel, name] : { std::pair(BilinearSampler::Kernel::Scalar, "scalar"),
                                        std::pair(BilinearSampler::Kernel::Avx2, "AVX2") }) {
        if (!BilinearSampler::supports(kernel)) {
            out << " " << name << " not supported;";
            continue;
        }
        BilinearSampler::setKernel(kernel);
        const double us = 1000.0 * millisecondsPerFrame(
                                           [&] {
                                               if (!window.render(frame, turned))
                                                   qFatal("a window rendered nothing");
                                           },
                                           1000, 200000, 1.0);
        out << " " << name << " " << QString::number(us, 'f', 2) << ";";
    }
    BilinearSampler::setKernel(chosen);
    out << "\n";

    // Frames as the pipeline has them: fresh from the video runtime, in no cache. Eight frames in
    // turn (64 MB, beyond the processor's caches), 340 fixtures each, on this thread.
    out << "\n340 windows a frame on one thread, frames in turn from 8 buffers (in no cache), "
           "milliseconds per frame:";
    {
        std::vector<QImage> fresh;
        for (int i = 0; i < 8; ++i)
            fresh.push_back(patternFrame());
        std::vector<PixelWindow> windows(340);
        for (const float rotation : { 0.0f, 37.0f }) {
            const std::vector<WindowGeometry> geometries = fixtures(340, rotation);
            std::size_t next = 0;
            const double ms = millisecondsPerFrame(
                    [&] {
                        const QImage &picture = fresh[next++ % fresh.size()];
                        for (std::size_t i = 0; i < windows.size(); ++i) {
                            if (!windows[i].render(picture, geometries[i]))
                                qFatal("a window rendered nothing");
                        }
                    },
                    40, 2000, 1.0);
            out << " " << rotation << " degrees " << QString::number(ms, 'f', 3) << ";";
        }
    }
    out << "\n";

    // The targets, CPU for CPU: the turned window by the whole-frame method and by ours, each on
    // this thread; ours against copying its bytes, one pool job per fixture (ours/jobs above).
    QElapsedTimer literalTimer;
    literalTimer.start();
    constexpr int kLiteralRounds = 3;
    for (int i = 0; i < kLiteralRounds; ++i) {
        if (LiteralWindow::render(frame, turned).isEmpty())
            qFatal("the whole-frame method rendered nothing");
    }
    const double literalUs = double(literalTimer.nsecsElapsed()) / 1e3 / kLiteralRounds;
    const double oursUs = 1000.0 * millisecondsPerFrame(
                                           [&] {
                                               if (!window.render(frame, turned))
                                                   qFatal("a window rendered nothing");
                                           },
                                           1000, 200000, 1.0);
    out << "targets at 37 degrees: literal/ours on one thread "
        << QString::number(literalUs / oursUs, 'f', 0) << " (at least 1000); ours/memcpy, one "
        << "pool job per fixture, at most " << QString::number(turnedOverMemcpy, 'f', 2)
        << " (at most 3)\n";
    return 0;
}
