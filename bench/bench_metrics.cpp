// What a scrape of GET /metrics costs the main thread, where the show control answers it: the
// time to write the text for controllers with 100 to 4,096 online fixtures (each with its
// round-trip histogram and request counters) and the size of the answer. Prints figures;
// passes or fails on nothing.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTextStream>

#include <algorithm>
#include <vector>

#include <libtez/output/roundtripmeter.h>

#include <app/showcontrol/metricstext.h>

namespace {

constexpr int kSizes[] = { 100, 1000, 4096 };
constexpr int kRounds = 21;

ShowState stateWith(int fixtures)
{
    ShowState state;
    state.role = QStringLiteral("Master");
    state.ownId = 0x12345678;
    state.masterId = state.ownId;
    for (int i = 0; i < fixtures; ++i) {
        ShowState::Fixture fixture;
        fixture.id = 0x5a530a4d00000000ull + quint64(i);
        fixture.online = true;
        ShowState::Statistics &statistics = fixture.statistics;
        for (std::size_t b = 0; b < RoundTripMeter::kBucketBoundsUs.size(); ++b)
            statistics.roundTripBucketCounts.append(qint64(1000 + i + 10 * b));
        statistics.roundTripCount = 2000 + i;
        statistics.roundTripSumSeconds = 1.25 + i / 1000.0;
        statistics.statusRequestsSent = 4000 + i;
        statistics.statusRequestsUnanswered = i % 7;
        state.fixtures.insert(fixture.id, fixture);
    }
    return state;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    out << "GET /metrics: writing the text (median and slowest of " << kRounds << " rounds)\n";
    const LibraryCounters counters = LibraryCounters::now();
    for (const int fixtures : kSizes) {
        const ShowState state = stateWith(fixtures);
        std::vector<double> times;
        qsizetype size = 0;
        for (int round = 0; round < kRounds; ++round) {
            QElapsedTimer timer;
            timer.start();
            const QByteArray text =
                    MetricsText::render(state, {}, counters, ProcessFigures::now());
            times.push_back(double(timer.nsecsElapsed()) / 1e6);
            size = text.size();
        }
        std::sort(times.begin(), times.end());
        out << QStringLiteral("  %1 fixtures: %2 ms median, %3 ms slowest, %4 KiB\n")
                        .arg(fixtures, 5)
                        .arg(times[times.size() / 2], 0, 'f', 2)
                        .arg(times.back(), 0, 'f', 2)
                        .arg(double(size) / 1024.0, 0, 'f', 0);
    }
    return 0;
}
