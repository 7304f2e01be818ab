#include <QElapsedTimer>
#include <QTest>

#include "app/models/commandpacer.h"

namespace {

namespace Action = MessageCatalog::Action;

CommandPacer::FixtureCommand placement(qint64 fixture, int x)
{
    CommandPacer::FixtureCommand message;
    message.payload.fixtureId = fixture;
    message.payload.appSettings.position = QPoint(x, 0);
    return message;
}

} // namespace

class tst_CommandPacer : public QObject
{
    Q_OBJECT

private slots:
    void passesCommandsThroughUnlessPacing();
    void holdsTheNewestPerFixtureWhilePacing();
    void removalDropsTheHeldPlacement();
};

void tst_CommandPacer::passesCommandsThroughUnlessPacing()
{
    QList<int> sent;
    CommandPacer pacer([&sent](const auto &message) {
        sent.append(message.payload.appSettings.position.x());
    }, nullptr);
    for (int x = 1; x <= 3; ++x)
        pacer.submit(placement(7, x));
    QCOMPARE(sent, QList<int>({ 1, 2, 3 }));
}

// A drag: a fixture's first command at once, the rest held and only the newest sent, each
// fixture on its own; the end of the gesture sends what is held without waiting.
void tst_CommandPacer::holdsTheNewestPerFixtureWhilePacing()
{
    QList<std::pair<qint64, int>> sent;
    CommandPacer pacer([&sent](const auto &message) {
        sent.append({ message.payload.fixtureId, message.payload.appSettings.position.x() });
    }, nullptr);
    pacer.setPacing(true);
    QElapsedTimer clock;
    clock.start();
    for (int x = 1; x <= 5; ++x) {
        pacer.submit(placement(1, x));
        pacer.submit(placement(2, 10 * x));
    }
    const bool withinInterval = clock.elapsed() < CommandPacer::kIntervalMs;
    if (withinInterval)
        QCOMPARE(sent, (QList<std::pair<qint64, int>> { { 1, 1 }, { 2, 10 } }));
    // Held commands go out by themselves once their interval is over.
    QTRY_COMPARE(sent.size(), 4);
    QCOMPARE(sent.at(2).second + sent.at(3).second, 5 + 50);

    pacer.submit(placement(1, 6));
    pacer.submit(placement(1, 7));
    pacer.setPacing(false);
    QCOMPARE(sent.last(), (std::pair<qint64, int> { 1, 7 }));
}

// A Forget during a drag: the removal goes out at once and the placement held before it never
// follows (it would give the library back the fixture's placement).
void tst_CommandPacer::removalDropsTheHeldPlacement()
{
    QList<qint32> sent;
    CommandPacer pacer([&sent](const auto &message) { sent.append(message.header.action); },
                       nullptr);
    pacer.setPacing(true);
    pacer.submit(placement(1, 1));
    pacer.submit(placement(1, 2));
    CommandPacer::FixtureCommand removal;
    removal.header.action = Action::Removed;
    removal.payload.fixtureId = 1;
    pacer.submit(removal);
    QCOMPARE(sent, (QList<qint32> { Action::Apply, Action::Removed }));
    QTest::qWait(CommandPacer::kIntervalMs * 2);
    pacer.setPacing(false);
    QCOMPARE(sent, (QList<qint32> { Action::Apply, Action::Removed }));
}

QTEST_GUILESS_MAIN(tst_CommandPacer)
#include "tst_commandpacer.moc"
