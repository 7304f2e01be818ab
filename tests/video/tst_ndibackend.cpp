#include <QPointer>
#include <QSignalSpy>
#include <QTest>

#include <ndi-standin/ndistandin.h>

#include <libtez/messaging/publisher.h>
#include <libtez/video/ndibackend.h>
#include <libtez/video/videoinput.h>

#include "videotestsupport.h"

using namespace Qt::StringLiterals;
using namespace MessageCatalog;
using VideoTest::Source;
using SourceMap = QMap<QString, NdiBackend::SourceInfo>;

namespace {

class CommandSender : public Publisher<Command>
{
public:
    void requestState(qint32 action)
    {
        Message<Command::StateRequest> message;
        message.header.action = action;
        publish(message);
    }
};

// The map the event lists, rebuilt from its entries.
SourceMap sourcesOf(const Message<Event::VideoBackend> &message)
{
    // A map sorts by name, so comparing the result with an expected table covers names and
    // addresses but not the order in which the message lists them.
    SourceMap map;
    for (const SourceEntry &entry : message.payload.sources)
        map.insert(entry.first, { entry.first, entry.second });
    return map;
}

} // namespace

// Lets QList<Source> be a test data column. The macro specializes a Qt template, so it has to
// stand at global scope, outside the anonymous namespace.
Q_DECLARE_METATYPE(QList<VideoTest::Source>)

/// Source discovery against the stand-in runtime, whose configuration file each test edits.
class tst_NdiBackend : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void sourceTableFollowsFinder_data();
    void sourceTableFollowsFinder();
    void stateRequestAlwaysPublishes();
    void inputsPerIndex();
};

void tst_NdiBackend::sourceTableFollowsFinder_data()
{
    QTest::addColumn<QList<Source>>("after");
    QTest::addColumn<SourceMap>("expected");
    const Source a { u"A"_s, u"10.0.0.1:5961"_s };
    const Source b { u"B"_s, u"10.0.0.2:5961"_s };
    const Source aMoved { u"A"_s, u"10.0.0.9:5961"_s };
    const Source bWithoutUrl { u"B"_s, QString() };
    QTest::newRow("appears") << QList<Source> { a, b }
                             << SourceMap { { u"A"_s, { u"A"_s, a.url } },
                                            { u"B"_s, { u"B"_s, b.url } } };
    QTest::newRow("changes its address")
            << QList<Source> { aMoved } << SourceMap { { u"A"_s, { u"A"_s, aMoved.url } } };
    QTest::newRow("disappears") << QList<Source> {} << SourceMap {};
    QTest::newRow("without address")
            << QList<Source> { a, bWithoutUrl }
            << SourceMap { { u"A"_s, { u"A"_s, a.url } }, { u"B"_s, { u"B"_s, QString() } } };
}

void tst_NdiBackend::sourceTableFollowsFinder()
{
    QFETCH(QList<Source>, after);
    QFETCH(SourceMap, expected);
    VideoTest::StandinConfig config;
    config.write({ { u"A"_s, u"10.0.0.1:5961"_s } });
    // Created before the backend, so that the message about the first scan is recorded too.
    VideoTest::EventRecorder events;
    NdiBackend backend;
    // The spy can attach only after construction: a signal emitted inside the constructor would be
    // missed and the count below would stay at 0.
    QSignalSpy changes(&backend, &NdiBackend::sourcesChanged);

    // The first scan finds the initial source.
    QTRY_COMPARE(changes.count(), 1);
    QTRY_COMPARE(events.backendEvents.count(), 1);

    config.write(after);
    QTRY_COMPARE(changes.count(), 2);
    QCOMPARE(changes.at(1).at(0).value<SourceMap>(), expected);
    QTRY_COMPARE(events.backendEvents.count(), 2);
    const Message<Event::VideoBackend> &event = events.backendEvents.at(1);
    QCOMPARE(event.header.action, qint32(Action::Apply));
    QCOMPARE(event.payload.inputIndex, 0);
    QCOMPARE(sourcesOf(event), expected);
    QCOMPARE(event.payload.sourceInfos, event.payload.sources);

    // The runtime reports a change although the listing is the same: the backend's own
    // comparison keeps it from being announced.
    vendrel_standin_report_spurious_change();
    backend.scanForSources(300);
    // Gives a wrongly published message the chance to be delivered before the counts are compared.
    QCoreApplication::processEvents();
    QCOMPARE(changes.count(), 2);
    QCOMPARE(events.backendEvents.count(), 2);
}

void tst_NdiBackend::stateRequestAlwaysPublishes()
{
    VideoTest::StandinConfig config;
    config.write({ { u"B"_s, u"10.0.0.2:1"_s }, { u"A"_s, u"10.0.0.1:1"_s } });
    VideoTest::EventRecorder events;
    NdiBackend backend;
    QTRY_COMPARE(events.backendEvents.count(), 1);

    CommandSender sender;
    sender.requestState(qint32(Action::Apply));
    QTRY_COMPARE(events.backendEvents.count(), 2);
    sender.requestState(qint32(Action::Removed));
    QTRY_COMPARE(events.backendEvents.count(), 3);
    // The file lists B before A, the message A before B: the table is ordered by name.
    const QList<SourceEntry> expected = { { u"A"_s, u"10.0.0.1:1"_s }, { u"B"_s, u"10.0.0.2:1"_s } };
    QCOMPARE(events.backendEvents.at(2).payload.sources, expected);
}

void tst_NdiBackend::inputsPerIndex()
{
    VideoTest::StandinConfig config;
    config.write({ { u"A"_s, u"10.0.0.1:1"_s } });
    NdiBackend backend;
    VideoInput *first = backend.createInput(0);
    QVERIFY(first);
    QCOMPARE(backend.createInput(0), first);
    VideoInput *second = backend.createInput(1);
    QVERIFY(second != first);
    QCOMPARE(second->inputIndex(), 1);

    // Deleted directly: the backend forgets it and makes a new one on request.
    delete first;
    // Only the index is compared with the old input, not the pointer, since the allocator may hand
    // out the freed address again.
    VideoInput *replacement = backend.createInput(0);
    QCOMPARE(replacement->inputIndex(), 0);
    QCOMPARE(backend.createInput(0), replacement);

    // Removed through the backend: deleted later, forgotten at once.
    QPointer<VideoInput> removed = replacement;
    backend.removeVideoInput(replacement);
    QTRY_VERIFY(removed.isNull());
    QCOMPARE(backend.createInput(0)->inputIndex(), 0);
    // A null input must be accepted and ignored.
    backend.removeVideoInput(nullptr);
}

QTEST_GUILESS_MAIN(tst_NdiBackend)
#include "tst_ndibackend.moc"
