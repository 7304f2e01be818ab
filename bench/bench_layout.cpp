// What the layout file costs the main thread, its writer thread and memory, for layouts of the
// sizes a large installation reaches: the main thread's share of one save, the writer's share
// (turning the layout into bytes, writing and renaming the file), reading the file at the start,
// and an import into the fixture list with its sorting proxy (its preview and its undo step
// included), with the longest time the main thread's event loop stood still meanwhile. Prints
// figures; passes or fails on nothing.
//
// The files go to a temporary folder (TMPDIR or /tmp), so the write figures are those of that
// file system.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QLoggingCategory>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>
#include <QUrl>

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>

#include <app/models/devicemodel.h>
#include <app/models/layoutfile.h>
#include <app/models/layoutio.h>
#include <app/models/layoutstore.h>
#include <app/models/modelstack.h>
#include <support/residentmemory.h>

using namespace Qt::StringLiterals;

namespace {

constexpr int kSaveSizes[] = { 100, 4096, 20000 };
constexpr int kLoadSizes[] = { 1000, 4000, 20000 };
constexpr int kSaveRounds = 15;
constexpr int kLoadRounds = 5;

QTextStream &out()
{
    static QTextStream stream(stdout);
    return stream;
}

LayoutEntry entryOf(int i)
{
    LayoutEntry entry;
    entry.id = 0x5a530a4d00000000ull + quint64(i);
    entry.name = u"Fixture %1"_s.arg(i);
    entry.placement.position = QPoint(i % 1920, i % 1080);
    entry.placement.rotation = float(i % 360) + 0.5f;
    entry.stream = i % 4;
    return entry;
}

QByteArray layoutOf(int count)
{
    QList<LayoutEntry> entries;
    entries.reserve(count);
    for (int i = 1; i <= count; ++i)
        entries.append(entryOf(i));
    return LayoutFile::serialize(entries);
}

double msSince(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

double maximum(const std::vector<double> &values)
{
    return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

double residentAfterTrim()
{
    malloc_trim(0);
    return TestSupport::residentMiB();
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The longest gap between two turns of the event loop while it runs, in ms.
class StallMeter : public QObject
{
public:
    StallMeter()
    {
        m_ticks.setTimerType(Qt::PreciseTimer);
        m_ticks.setInterval(1);
        connect(&m_ticks, &QTimer::timeout, this, [this] {
            m_longest = std::max(m_longest, msSince(m_sinceTick));
            m_sinceTick.start();
        });
        m_sinceTick.start();
        m_ticks.start();
    }
    double longestMs() const { return m_longest; }

private:
    QTimer m_ticks;
    QElapsedTimer m_sinceTick;
    double m_longest = 0;
};

void benchSaves(const QTemporaryDir &folder)
{
    out() << "Saving (median of " << kSaveRounds << " saves, one entry changed before each):" << Qt::endl;
    for (const int count : kSaveSizes) {
        const QString path = folder.filePath(u"save-%1.json"_s.arg(count));
        if (!writeFile(path, layoutOf(count)))
            return;

        // Serialisation alone, as the main thread did it before each write.
        std::vector<double> serialise;
        {
            const LayoutStore reader(path);
            const QList<LayoutEntry> entries = reader.entries();
            for (int round = 0; round < kSaveRounds; ++round) {
                QElapsedTimer timer;
                timer.start();
                const QByteArray bytes = LayoutFile::serialize(entries);
                serialise.push_back(msSince(timer));
            }
        }

        // The store's own save: the main thread records the change and hands it over; the
        // worker brings its copy up to date, serialises and writes.
        QSemaphore written;
        std::atomic<qint64> writeNs = 0;
        auto timedWrite = [&](const QString &target, const QByteArray &bytes) {
            QElapsedTimer timer;
            timer.start();
            QString error = LayoutIo::writeAtomically(target, bytes);
            writeNs = timer.nsecsElapsed();
            written.release();
            return error;
        };
        LayoutStore store(path, timedWrite);
        std::vector<double> change;
        std::vector<double> handOver;
        std::vector<double> write;
        QElapsedTimer worker;
        std::vector<double> workerTotal;
        for (int round = 0; round < kSaveRounds; ++round) {
            LayoutEntry entry = entryOf(1 + round % count);
            entry.placement.position.rx() += 1 + round;
            QElapsedTimer timer;
            timer.start();
            store.setEntry(entry);
            change.push_back(msSince(timer));
            timer.start();
            store.flush();
            handOver.push_back(msSince(timer));
            worker.start();
            written.acquire();
            workerTotal.push_back(msSince(worker));
            write.push_back(double(writeNs) / 1e6);
        }
        out() << "  " << count << " entries (" << QFile(path).size() / 1024 << " KiB): main thread "
              << median(change) << " ms for the change + " << median(handOver)
              << " ms to hand it over (worst " << maximum(change) + maximum(handOver)
              << " ms); was " << median(serialise) << " ms serialising on the main thread. "
              << "Worker: " << median(workerTotal) << " ms, of which writing and renaming "
              << median(write) << " ms" << Qt::endl;
    }
}

void benchLoads(const QTemporaryDir &folder)
{
    out() << "Reading the layout at the start (median of " << kLoadRounds << "):" << Qt::endl;
    for (const int count : kLoadSizes) {
        const QString path = folder.filePath(u"load-%1.json"_s.arg(count));
        const QByteArray bytes = layoutOf(count);
        if (!writeFile(path, bytes))
            return;
        std::vector<double> parse;
        std::vector<double> load;
        std::vector<double> model;
        double storeMiB = 0;
        for (int round = 0; round < kLoadRounds; ++round) {
            QElapsedTimer timer;
            timer.start();
            const LayoutFile::Contents contents = LayoutFile::parse(bytes);
            parse.push_back(msSince(timer));

            const double before = residentAfterTrim();
            QSemaphore written;
            auto signalledWrite = [&written](const QString &target, const QByteArray &layout) {
                QString error = LayoutIo::writeAtomically(target, layout);
                written.release();
                return error;
            };
            timer.start();
            auto store = std::make_unique<LayoutStore>(path, signalledWrite);
            load.push_back(msSince(timer));
            // Once the worker has its own copy and has written it once: what the store holds
            // in both threads.
            LayoutEntry moved = entryOf(1);
            moved.placement.position.rx() += 1 + round; // differs from what the file holds
            store->setEntry(moved);
            store->flush();
            written.acquire();
            storeMiB = residentAfterTrim() - before;
            store.reset();

            timer.start();
            auto devices = std::make_unique<DeviceModel>(path, nullptr);
            model.push_back(msSince(timer));
        }
        out() << "  " << count << " entries: store " << median(load) << " ms (of which parsing "
              << median(parse) << " ms), " << storeMiB << " MiB resident in both threads; "
              << "fixture list with its rows " << median(model) << " ms" << Qt::endl;
    }
}

void benchImport(const QTemporaryDir &folder)
{
    out() << "Importing into an empty fixture list with its sorting proxy:\n";
    for (const int count : kLoadSizes) {
        const QString importPath = folder.filePath(u"import-%1.json"_s.arg(count));
        if (!writeFile(importPath, layoutOf(count)))
            return;
        const QString layoutPath = folder.filePath(u"imported-%1.json"_s.arg(count));
        const double before = residentAfterTrim();
        auto *devices = new DeviceModel(layoutPath, nullptr);
        ModelStack stack(devices, false); // owns devices

        QEventLoop loop;
        QString report;
        // Taken as soon as it is shown, as if Ok were pressed at once: the figures include
        // the preview and the undo step.
        QObject::connect(devices, &DeviceModel::importPreviewReady, devices,
                         &DeviceModel::applyImport);
        QObject::connect(devices, &DeviceModel::layoutImported, &loop,
                         [&](const QString &text) {
                             report = text;
                             loop.quit();
                         });
        const StallMeter stalls;
        QElapsedTimer timer;
        timer.start();
        devices->importLayout(QUrl::fromLocalFile(importPath));
        loop.exec();
        const double total = msSince(timer);
        out() << "  " << count << " entries: " << total << " ms to the report, the event loop "
              << "stood still for at most " << stalls.longestMs() << " ms; "
              << devices->rowCount() << " rows, " << residentAfterTrim() - before
              << " MiB resident more" << Qt::endl;
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(u"app.*.info=false"_s);
    const QTemporaryDir folder;
    if (!folder.isValid()) {
        out() << "bench_layout: no temporary folder" << Qt::endl;
        return 1;
    }
    out() << "bench_layout: resident at the start " << residentAfterTrim() << " MiB" << Qt::endl;
    benchSaves(folder);
    benchLoads(folder);
    benchImport(folder);
    out() << "resident at the end " << residentAfterTrim() << " MiB" << Qt::endl;
    return 0;
}
