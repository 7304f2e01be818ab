// What selecting, rubber-banding and dragging many fixtures costs the main window: the real
// window with 12 or 300 fixtures fed on the bus and a 1920 x 1080 preview at 60 fps, the
// gestures played with the pointer at 60 moves a second. Per gesture it prints the preview's
// frame rate (frames the window presented), its longest pause between two frames, how long
// the main thread took per pointer move, and the fixture commands the window sent the library
// per second (each becomes a status request to its fixture, which is what a gesture costs the
// output). The gestures are played twice: on the machine as it is, then beside busy processes
// (one spinning shell per core, or --busy N), as on a machine that also encodes or streams.
// Prints figures; passes or fails on nothing.
//
// Runs on an X server of its own (Xvfb, started and ended here) where one is installed, so
// that the window draws as on a desktop (OpenGL); with none, on the offscreen platform.
//
// Usage: bench_fixtureview [--fixtures N] [--seconds S] [--busy N] [--grab FILE] [--dark]
//   --busy N     busy processes beside the second pass (default: one per core, 0: no pass)
//   --grab FILE  only settle the window and save a picture of it (no gestures)

#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QTest>
#include <QTextStream>
#include <QThread>
#include <QTimer>
#include <QVideoFrame>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include "busprobe.h"
#include "fixturefeed.h"
#include "uitestharness.h"
#include <app/models/modelstack.h>
#include <app/models/streamhandler.h>
#include <app/settings.h>

using namespace Qt::StringLiterals;

namespace {

QTextStream &out()
{
    static QTextStream stream(stdout);
    return stream;
}

// An X server for this run alone, on the first free display; gone with the object.
class OwnDisplay
{
public:
    bool start(QSize screen, int scale)
    {
        const QString program = QStandardPaths::findExecutable(u"Xvfb"_s);
        if (program.isEmpty())
            return false;
        const QSize pixels = screen * scale;
        m_server.setProgram(program);
        m_server.setArguments({ u"-displayfd"_s, u"1"_s, u"-screen"_s, u"0"_s,
                                u"%1x%2x24"_s.arg(pixels.width()).arg(pixels.height()),
                                u"-nolisten"_s, u"tcp"_s });
        m_server.setProcessChannelMode(QProcess::SeparateChannels);
        m_server.start();
        if (!m_server.waitForStarted(5000))
            return false;
        QByteArray number;
        while (!number.contains('\n') && m_server.waitForReadyRead(10000))
            number += m_server.readAllStandardOutput();
        if (!number.contains('\n'))
            return false;
        qputenv("DISPLAY", ":" + number.trimmed());
        qputenv("QT_QPA_PLATFORM", "xcb");
        return true;
    }
    ~OwnDisplay()
    {
        if (m_server.state() == QProcess::NotRunning)
            return;
        m_server.terminate();
        m_server.waitForFinished(5000);
    }

private:
    QProcess m_server;
};

// Processes that only spin, to load the machine; ended (by their ids) with the object.
class BusyProcesses
{
public:
    explicit BusyProcesses(int count)
    {
        for (int i = 0; i < count; ++i) {
            auto process = std::make_unique<QProcess>();
            process->start(u"/bin/sh"_s, { u"-c"_s, u"while :; do :; done"_s });
            if (process->waitForStarted(5000))
                m_processes.push_back(std::move(process));
        }
    }
    ~BusyProcesses()
    {
        for (const auto &process : m_processes) {
            process->kill();
            process->waitForFinished(5000);
        }
    }
    [[nodiscard]] int count() const { return int(m_processes.size()); }

private:
    std::vector<std::unique_ptr<QProcess>> m_processes;
};

// An item by its object name, through the visual tree (a repeater's items are not the QObject
// children of the window).
QQuickItem *findItem(QQuickItem *item, const QString &name)
{
    if (item->objectName() == name)
        return item;
    const QList<QQuickItem *> children = item->childItems();
    for (QQuickItem *child : children) {
        if (QQuickItem *found = findItem(child, name))
            return found;
    }
    return nullptr;
}

void settle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Fixtures on a grid in the 1920 x 1080 frame, as a wall is laid out; two share a name, one
// is offline and one lies beyond the frame's right edge, as on a real evening.
void feedFixtures(FixtureFeed &feed, int count)
{
    const int columns = count <= 12 ? 4 : 20;
    const int rows = (count + columns - 1) / columns;
    // The middle 70 % of the frame, so that the whole group has room to move.
    const int stepX = 1344 / columns;
    const int stepY = 756 / std::max(rows, 1);
    for (int i = 0; i < count; ++i) {
        const int id = i + 1;
        QVariantMap report {
            { u"name"_s, u"Sim fixture %1"_s.arg(id) },
            { u"ip"_s, u"10.77.0.%1"_s.arg(100 + id) },
            { u"x"_s, 288 + (i % columns) * stepX + (stepX - 62) / 2 },
            { u"y"_s, 162 + (i / columns) * stepY + (stepY - 44) / 2 },
        };
        if (i == 1)
            report.insert(u"name"_s, u"Sim fixture 1"_s);
        if (i == count - 1) {
            report.insert(u"useAppSettings"_s, false);
            report.insert(u"consoleX"_s, 1900);
            report.insert(u"consoleY"_s, 20);
        }
        feed.add(id, report);
        // The request the window keeps for each fixture is where it stands.
        feed.report(id, report);
    }
    if (count > 2)
        feed.offline(count - 1);
}

struct Figures
{
    double fps = 0;
    double worstGapMs = 0;
    double msPerMove = 0;
    double commandsPerSecond = 0;
};

// Presented frames of a window, and the longest time between two of them.
class FrameCounter : public QObject
{
public:
    explicit FrameCounter(QQuickWindow *window)
    {
        connect(window, &QQuickWindow::frameSwapped, this, &FrameCounter::onFrame,
                Qt::DirectConnection);
    }
    void reset()
    {
        m_frames = 0;
        m_worstGap = 0;
        m_clock.start();
        m_last.start();
    }
    double fps() const { return m_frames * 1000.0 / std::max<qint64>(1, m_clock.elapsed()); }
    double worstGapMs() const { return std::max<double>(m_worstGap, double(m_last.elapsed())); }

private:
    void onFrame()
    {
        ++m_frames;
        m_worstGap = std::max(m_worstGap, m_last.elapsed());
        m_last.start();
    }

    int m_frames = 0;
    qint64 m_worstGap = 0;
    QElapsedTimer m_clock;
    QElapsedTimer m_last;
};

// Plays one gesture: press at from, then one pointer move per 1/60 s along path(t), t from 0
// to 1 in the first second, back to 0 in the next and so on while time remains, then release
// where the pointer is.
Figures play(QQuickWindow *window, FrameCounter &frames, const CommandRecorder &commands,
             double seconds, QPointF from, const std::function<QPointF(double)> &path,
             Qt::KeyboardModifiers modifiers = {})
{
    const qsizetype commandsBefore = commands.fixture.size();
    QTest::mousePress(window, Qt::LeftButton, modifiers, from.toPoint());
    frames.reset();
    QElapsedTimer clock;
    clock.start();
    qint64 busy = 0;
    int moves = 0;
    QPointF last = from;
    const qint64 total = qint64(seconds * 1000);
    while (clock.elapsed() < total) {
        const double phase = double(clock.elapsed()) / 1000.0;
        const double t = 1.0 - std::abs(1.0 - std::fmod(phase, 2.0)); // 0..1..0 each 2 s
        QElapsedTimer handling;
        handling.start();
        last = path(t);
        QTest::mouseMove(window, last.toPoint());
        busy += handling.nsecsElapsed();
        ++moves;
        const qint64 next = qint64(moves) * 1000 / 60;
        settle(int(std::max<qint64>(0, next - clock.elapsed())));
    }
    Figures figures;
    figures.fps = frames.fps();
    figures.worstGapMs = frames.worstGapMs();
    QTest::mouseRelease(window, Qt::LeftButton, modifiers, last.toPoint());
    figures.msPerMove = busy / 1e6 / std::max(1, moves);
    figures.commandsPerSecond = (commands.fixture.size() - commandsBefore) / seconds;
    settle(300);
    return figures;
}

void printRow(const char *gesture, const Figures &figures)
{
    out() << qSetFieldWidth(34) << Qt::left << gesture << qSetFieldWidth(12) << Qt::right
          << QString::number(figures.fps, 'f', 1) << QString::number(figures.worstGapMs, 'f', 0)
          << QString::number(figures.msPerMove, 'f', 2)
          << QString::number(figures.commandsPerSecond, 'f', 0) << qSetFieldWidth(0) << "\n";
    out().flush();
}

} // namespace

int main(int argc, char *argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    QCommandLineParser parser;
    const QCommandLineOption fixturesOption(u"fixtures"_s, u"How many fixtures"_s, u"N"_s,
                                            u"300"_s);
    const QCommandLineOption secondsOption(u"seconds"_s, u"Seconds per gesture"_s, u"S"_s,
                                           u"4"_s);
    const QCommandLineOption grabOption(u"grab"_s, u"Save a picture of the window"_s,
                                        u"FILE"_s);
    const QCommandLineOption darkOption(u"dark"_s, u"The dark palette"_s);
    const QCommandLineOption sizeOption(u"size"_s, u"Window size"_s, u"WxH"_s, u"1920x1080"_s);
    const QCommandLineOption scaleOption(u"scale"_s, u"Device pixel ratio"_s, u"N"_s, u"1"_s);
    const QCommandLineOption busyOption(u"busy"_s, u"Busy processes beside the second pass"_s,
                                        u"N"_s, QString::number(QThread::idealThreadCount()));
    parser.addOptions({ fixturesOption, secondsOption, grabOption, darkOption, sizeOption,
                        scaleOption, busyOption });
    parser.process(arguments);
    const int fixtureCount = std::max(1, parser.value(fixturesOption).toInt());
    const double seconds = std::max(1.0, parser.value(secondsOption).toDouble());
    const QStringList sizeParts = parser.value(sizeOption).split(u'x');
    const QSize screen = sizeParts.size() == 2
            ? QSize(sizeParts.at(0).toInt(), sizeParts.at(1).toInt())
            : QSize(1920, 1080);
    const int scale = std::clamp(parser.value(scaleOption).toInt(), 1, 3);
    const int busy = std::max(0, parser.value(busyOption).toInt());

    OwnDisplay display;
    const bool onX = qEnvironmentVariableIsEmpty("DISPLAY") && display.start(screen, scale);
    if (!onX && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_SCALE_FACTOR", QByteArray::number(scale));

    QGuiApplication application(argc, argv);
    UiTestHarness harness;
    // Answered, so that the first start's question does not cover the window.
    Settings::instance()->setCheckForUpdates(false);
    CommandRecorder commands;
    FixtureFeed feed;

    int status = 0;
    {
        QQmlApplicationEngine engine;
        engine.rootContext()->setContextProperty(u"QT_VERSION"_s,
                                                 QString::fromLatin1(qVersion()));
        engine.load(QUrl(u"qrc:/qt/qml/tezwidgets/main.qml"_s));
        auto *window = engine.rootObjects().isEmpty()
                ? nullptr
                : qobject_cast<QQuickWindow *>(engine.rootObjects().first());
        if (!window) {
            out() << "the main window did not load\n";
            return 1;
        }
        window->resize(screen);
        // The palette as the window would take it from a desktop in that scheme.
        if (QObject *theme = engine.singletonInstance<QObject *>("Brelo.Themes", "Theme"))
            theme->setProperty("dark", parser.isSet(darkOption));

        // The preview at 60 fps, as the input delivers it.
        QImage picture(1920, 1080, QImage::Format_ARGB32);
        picture.fill(QColor(40, 60, 80));
        QTimer frames;
        QObject::connect(&frames, &QTimer::timeout, &application, [&picture] {
            StreamHandler::instance()->processVideoFrame(0, true, QVideoFrame(picture));
        });
        frames.start(1000 / 60);
        feedFixtures(feed, fixtureCount);
        settle(1500);

        if (parser.isSet(grabOption)) {
            const QString file = parser.value(grabOption);
            // A fixture current, so that its details show as well.
            if (auto *third = findItem(window->contentItem(), u"fixture_Sim fixture 3"_s)) {
                QTest::mouseClick(window, Qt::LeftButton, {},
                                  third->mapToScene(QPointF(third->width() / 2,
                                                            third->height() / 2))
                                          .toPoint());
                settle(800);
            }
            if (!window->grabWindow().save(file)) {
                out() << "could not save " << file << "\n";
                status = 1;
            }
        } else {
            auto *stream = findItem(window->contentItem(), u"streamView"_s);
            const QRectF area = stream->mapRectToScene(
                    QRectF(0, 0, stream->width(), stream->height()));
            const QPointF corner = area.topLeft() + QPointF(6, 6);
            const QPointF far = area.bottomRight() - QPointF(6, 6);
            FrameCounter counter(window);

            out() << fixtureCount << " fixtures, window " << screen.width() << "x"
                  << screen.height() << " at scale " << scale << ", "
                  << (onX ? "Xvfb (OpenGL)" : QGuiApplication::platformName()) << ", "
                  << seconds << " s per gesture, 60 pointer moves/s\n";
            out() << qSetFieldWidth(34) << Qt::left << "gesture" << qSetFieldWidth(12)
                  << Qt::right << "preview fps" << "worst gap ms" << "ms per event"
                  << "commands/s" << qSetFieldWidth(0) << "\n";

            const auto pass = [&] {
                counter.reset();
                settle(int(seconds * 1000));
                printRow("idle, preview at 60 fps", { counter.fps(), counter.worstGapMs(), 0, 0 });

                // A band from the corner over the whole frame and back to nothing, again and
                // again.
                printRow("rubber band over all",
                         play(window, counter, commands, seconds, corner,
                              [&](double t) { return corner + (far - corner) * t; }));
                // Select everything, then drag the group by its first fixture in a wide arc.
                play(window, counter, commands, 1, corner,
                     [&](double t) { return corner + (far - corner) * t; });
                auto *first = findItem(window->contentItem(), u"fixture_Sim fixture 3"_s);
                const QPointF grip = first ? first->mapToScene(QPointF(first->width() / 2,
                                                                       first->height() / 2))
                                           : area.center();
                printRow("group drag, all selected",
                         play(window, counter, commands, seconds, grip,
                              [&](double t) { return grip + QPointF(120 * t, 60 * t); }));
                // A click on one fixture (it alone selected), then Shift and a click on the last
                // one (every row between selected), five clicks a second.
                auto *last = findItem(window->contentItem(),
                                      u"fixture_Sim fixture %1"_s.arg(fixtureCount - 2));
                const QPointF end = last ? last->mapToScene(QPointF(last->width() / 2,
                                                                    last->height() / 2))
                                         : far;
                printRow("select one, Shift+click all", [&] {
                    const qsizetype before = commands.fixture.size();
                    counter.reset();
                    QElapsedTimer clock;
                    clock.start();
                    qint64 handlingNs = 0;
                    int clicks = 0;
                    while (clock.elapsed() < qint64(seconds * 1000)) {
                        QElapsedTimer handling;
                        handling.start();
                        const bool range = clicks % 2 == 1;
                        QTest::mouseClick(window, Qt::LeftButton,
                                          range ? Qt::ShiftModifier : Qt::NoModifier,
                                          (range ? end : grip).toPoint());
                        handlingNs += handling.nsecsElapsed();
                        ++clicks;
                        settle(int(std::max<qint64>(0, clicks * 1000 / 5 - clock.elapsed())));
                    }
                    return Figures { counter.fps(), counter.worstGapMs(),
                                     handlingNs / 1e6 / clicks,
                                     (commands.fixture.size() - before) / seconds };
                }());
            };
            pass();
            if (busy > 0) {
                const BusyProcesses load(busy);
                out() << "beside " << load.count() << " busy processes\n";
                settle(1000);
                pass();
            }
        }
        frames.stop();
    }
    harness.tearDown();
    return status;
}
