// What placing a large selection costs the main thread: one step of a group drag (each pointer
// move), with snapping off and on, the writing of a drag's placements (ten times a second while
// dragging, and at its end), an arrow-key move, an align and the undo of a step, for
// 100 and 300 selected fixtures of a wall, through the fixture model (every fixture's request
// kept in the layout and sent on the bus, as in the application). A drag step that stays well
// under a frame's 16.7 ms leaves the preview its frame rate. Prints figures; passes or fails on
// nothing.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QItemSelectionModel>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include <app/models/devicemodel.h>
#include <app/models/filterproxymodel.h>
#include <app/models/modelstack.h>
#include <app/placement/placementcontroller.h>
#include <app/placement/placementhistory.h>
#include <app/settings.h>
#include <libtez/messaging/publisher.h>

using namespace Qt::StringLiterals;
using namespace MessageCatalog;

namespace {

constexpr int kRounds = 40;

QTextStream &out()
{
    static QTextStream stream(stdout);
    return stream;
}

class Library : public Publisher<Event>
{
public:
    // A wall of 20 columns of 54 x 36 fixtures, 96 x 72 pixels apart.
    void addWall(int count)
    {
        for (int i = 0; i < count; ++i) {
            const qint64 id = 0x5a530a4d00000000ll + i + 1;
            Message<Event::Fixture> added;
            added.header.action = Action::Added;
            added.payload.fixtureId = id;
            publish(added);
            Message<Event::Fixture> report;
            report.header.action = Action::Apply;
            report.payload.fixtureId = id;
            report.payload.name = u"Tile %1"_s.arg(i + 1);
            report.payload.resolution = QSize(54, 36);
            report.payload.useAppSettings = true;
            report.payload.reportedSettings = { QPoint(17 + 96 * (i % 20), 18 + 72 * (i / 20)),
                                                0.0f, 1.0f };
            publish(report);
        }
    }
};

double medianMs(std::vector<qint64> &nanoseconds)
{
    std::sort(nanoseconds.begin(), nanoseconds.end());
    return double(nanoseconds.at(nanoseconds.size() / 2)) / 1e6;
}

double timeEach(int rounds, const std::function<void(int)> &step)
{
    std::vector<qint64> times;
    QElapsedTimer timer;
    for (int round = 0; round < rounds; ++round) {
        timer.start();
        step(round);
        times.push_back(timer.nsecsElapsed());
    }
    return medianMs(times);
}

void measure(int count)
{
    QTemporaryDir folder;
    auto *devices = new DeviceModel(folder.filePath(u"layout.json"_s), nullptr);
    ModelStack stack(devices, false); // owns the model
    PlacementHistory history(devices);
    PlacementController placement(&stack, &history);
    placement.setFrameSize(QSize(1920, 1080));
    Library library;
    library.addWall(count);
    const QItemSelection all(stack.proxyModel()->index(0, 0),
                             stack.proxyModel()->index(count - 1, 0));
    stack.selectionModel()->select(all, QItemSelectionModel::Select);
    stack.selectionModel()->setCurrentIndex(stack.proxyModel()->index(0, 0),
                                            QItemSelectionModel::NoUpdate);

    const auto drag = [&](bool snap) {
        devices->setSnapEnabled(snap);
        placement.beginDrag(0);
        const double step = timeEach(kRounds, [&](int round) {
            placement.moveDrag(QPointF(1 + round % 7, round % 5), 25);
        });
        placement.endDrag();
        return step;
    };
    const double plain = drag(false);
    const double snapped = drag(true);
    devices->setSnapEnabled(false);
    // A pointer step only moves the view's offset; the placements are written ten times a
    // second and at the end: a press, a step and a release, with its history step.
    const double wholeDrag = timeEach(kRounds / 4, [&](int round) {
        placement.beginDrag(0);
        placement.moveDrag(QPointF(1 + round % 7, 1), 25);
        placement.endDrag();
    });
    const double nudge = timeEach(kRounds, [&](int round) {
        placement.nudge(round % 2 ? 1 : -1, 0, false);
    });
    const double align = timeEach(kRounds / 4, [&](int round) {
        placement.align(round % 2 ? u"left"_s : u"top"_s);
    });
    const double undo = timeEach(kRounds / 4, [&](int) { history.undo(); });
    out() << "  " << count << " selected: drag step " << plain << " ms (snapping on: " << snapped
          << " ms), drag written " << wholeDrag << " ms, arrow key " << nudge << " ms, align " << align << " ms, undo " << undo
          << " ms\n";
    out().flush();
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    QLoggingCategory::setFilterRules(u"*.debug=false\n*.info=false"_s);
    QTemporaryDir settings;
    QCoreApplication::setOrganizationName(u"Brelo Systems"_s);
    QCoreApplication::setApplicationName(u"vendrel-bench"_s);
    QSettings::setDefaultFormat(QSettings::IniFormat);
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());

    out() << "Placement, main thread, median of " << kRounds << " steps:\n";
    for (int count : { 100, 300 })
        measure(count);
    return 0;
}
