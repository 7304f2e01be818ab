/*
 * Plays the library's side of the message bus against a source list model: it publishes source
 * lists and input states, then checks the rows, the selection, the stored settings and the video
 * input commands that come back. CommandRecorder collects the commands, so it has to exist before
 * the action whose command is counted. Most checks follow a publish directly, because the model
 * has handled the message by the time the call returns; only the polling test needs the event
 * loop. The tests share the Settings singleton, which is cleared before each run, and otherwise
 * build their own models.
 */
#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "app/models/availablesourcemodel.h"
#include "app/settings.h"
#include "busprobe.h"
#include "isolatedsettings.h"

using namespace Qt::StringLiterals;
using namespace MessageCatalog;

namespace {

// Fills sources but leaves sourceInfos empty, the shape of a list without media entries. The names
// share one address, so the tests tell rows apart by name alone.
Message<Event::VideoBackend> sourceList(const QStringList &names)
{
    Message<Event::VideoBackend> message;
    for (const QString &name : names)
        message.payload.sources.append({ name, u"127.0.0.1:5961"_s });
    return message;
}

// The position in this list is the row a test expects once the list has been published to a model
// without stored media sources. The part after the host, such as ".local", lets the tests tell the
// stored value from the shown name.
const QStringList kSources { u"A.local (One)"_s, u"B.local (Two)"_s, u"C.local (Three)"_s };
// The two action rows after the sources.
constexpr int kActionRows = 2;

// Puts the same entries into both fields, unlike sourceList. An entry pairs the value to be sent
// with a label: "camera:/dev/video0" with "Capture Card" is shown as "Camera: Capture Card".
Message<Event::VideoBackend> mediaList(const QList<SourceEntry> &sources)
{
    Message<Event::VideoBackend> message;
    message.payload.sources = sources;
    message.payload.sourceInfos = sources;
    return message;
}

// Reads the shown names in row order, including the action rows at the end, so a comparison covers
// order and count together.
QStringList names(const AvailableSourceModel &model)
{
    QStringList result;
    for (int row = 0; row < model.rowCount(); ++row)
        result.append(model.index(row).data(AbstractComboBoxModel::NameRole).toString());
    return result;
}

} // namespace

// Qt Test calls the private slots in the order of their declaration and feeds a test from the slot
// of the same name with _data. A new test has to be declared here to run.
class tst_AvailableSourceModel : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void displayName_data();
    void displayName();
    void firstFillSelectsRememberedSource_data();
    void firstFillSelectsRememberedSource();
    void laterListsOnlyAddNewSources();
    void pollsUntilTheFirstList();
    void mediaEntries();
    void chosenFilesAndStreamsAreKept();
    void rememberedMediaSourceIsRestored_data();
    void rememberedMediaSourceIsRestored();
    void sourceStateFollowsTheInput();

private:
    // Deletes the directory when the test object goes, so the path given to the settings stays
    // valid through the last test.
    QTemporaryDir m_dir;
};

void tst_AvailableSourceModel::initTestCase()
{
    // A failure here makes Qt Test skip the test functions, so none of them runs without the
    // temporary directory.
    QVERIFY(m_dir.isValid());
    isolateSettings(m_dir.path());
}

void tst_AvailableSourceModel::init()
{
    // Runs before each test function and each data row. Without it a choice or a recent file
    // stored by one test would become an extra row or a selection in the next test's model.
    clearSettings();
}

// The rule behind the table: with both a dot and a parenthesis present, the host is cut at its
// first dot and the parenthesised part is kept. "pc.studio.example (Cam)" thus loses
// ".studio.example" and becomes "pc (Cam)".
void tst_AvailableSourceModel::displayName_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("shown");
    QTest::newRow("host and domain") << u"STUDIO-PC.local (Main Out)"_s << u"STUDIO-PC (Main Out)"_s;
    QTest::newRow("longer domain") << u"pc.studio.example (Cam)"_s << u"pc (Cam)"_s;
    // The kept part begins at the first parenthesis; starting from the last one would lose "Out".
    QTest::newRow("parentheses in the name") << u"PC.local (Out (2))"_s << u"PC (Out (2))"_s;
    QTest::newRow("no dot, no parenthesis") << u"CAM"_s << u"CAM"_s;
    QTest::newRow("no dot") << u"STUDIO (Main)"_s << u"STUDIO (Main)"_s;
    // Without a parenthesised part the text is left whole, dots included.
    QTest::newRow("dot, no parenthesis") << u"cam.local"_s << u"cam.local"_s;
    QTest::newRow("empty") << QString() << QString();
    // An address has dots that separate no domain. Cut like a host name it would shrink to "192
    // (Cam)", and different machines would look alike.
    QTest::newRow("IPv4 host") << u"192.168.1.5 (Cam)"_s << u"192.168.1.5 (Cam)"_s;
    QTest::newRow("IPv4 host, parentheses in the name")
            << u"10.0.0.1 (Out (2))"_s << u"10.0.0.1 (Out (2))"_s;
    // Leading digits do not make an address: the part before the dot is "192-cam", so the domain
    // is still cut.
    QTest::newRow("host name starting with a number") << u"192-cam.local (Cam)"_s << u"192-cam (Cam)"_s;
}

void tst_AvailableSourceModel::displayName()
{
    QFETCH(QString, source);
    QFETCH(QString, shown);
    QCOMPARE(AvailableSourceModel::displayName(source), shown);
}

// An index of -1 stands for no selection. With nothing remembered the first row is taken, but a
// remembered source that is not listed leaves the box empty instead of falling back to row 0.
void tst_AvailableSourceModel::firstFillSelectsRememberedSource_data()
{
    QTest::addColumn<bool>("secondary");
    QTest::addColumn<QString>("remembered");
    QTest::addColumn<int>("index");

    QTest::newRow("remembered primary") << false << kSources.at(1) << 1;
    QTest::newRow("nothing remembered") << false << QString() << 0;
    QTest::newRow("remembered one is gone") << false << u"Z.local (Gone)"_s << -1;
    QTest::newRow("remembered secondary") << true << kSources.at(2) << 2;
}

void tst_AvailableSourceModel::firstFillSelectsRememberedSource()
{
    QFETCH(bool, secondary);
    QFETCH(QString, remembered);
    QFETCH(int, index);

    Settings *settings = Settings::instance();
    // The other box's choice must not be taken for this one's.
    settings->setPrimarySource(secondary ? kSources.at(0) : remembered);
    // In the primary rows the secondary setting holds source 0. A model reading the wrong setting
    // would select row 0 where the table expects 1 or -1.
    settings->setSecondarySource(secondary ? remembered : kSources.at(0));

    AvailableSourceModel model;
    // Watches the model's signals and structure from here on and turns a broken item model rule
    // into a test failure, even where no check below looks for it.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    // Set before the list arrives, because the first fill decides by it which stored choice to
    // look for and which field of the command to fill.
    model.setIsSecondary(secondary);
    CommandRecorder commands;
    EventSource library;
    library.publish(sourceList(kSources));

    QCOMPARE(model.rowCount(), 3 + kActionRows);
    QCOMPARE(model.index(1).data(AbstractComboBoxModel::NameRole).toString(), u"B (Two)"_s);
    QCOMPARE(model.index(1).data(AbstractComboBoxModel::ValueRole).toString(), kSources.at(1));
    QCOMPARE(model.currentIndex(), index);
    // Nothing was selected, so nothing may be sent. Returning here also keeps kSources.at(index)
    // from being called with -1.
    if (index < 0) {
        QCOMPARE(commands.videoInput.size(), 0);
        return;
    }
    QCOMPARE(commands.videoInput.size(), 1);
    const auto &payload = commands.videoInput.first().payload;
    const QString chosen = kSources.at(index);
    // A command names the source of its own box and leaves the other field empty.
    QCOMPARE(payload.primarySource, secondary ? QString() : chosen);
    QCOMPARE(payload.secondarySource, secondary ? chosen : QString());
    QCOMPARE(payload.inputIndex, 0);
    QCOMPARE(payload.initiateFailover, false);
    // The automatic selection is stored as well: in the row with nothing remembered, source 0 is
    // in the setting afterwards.
    QCOMPARE(secondary ? settings->getSecondarySource() : settings->getPrimarySource(), chosen);

    // Choosing the source that is already in use sends nothing; another one is sent.
    model.setCurrentIndex(-1);
    // The detour over -1 makes this a real change of the index. The count staying at 1 shows that
    // the comparison is with the source in use, not with the previous index.
    model.setCurrentIndex(index);
    QCOMPARE(commands.videoInput.size(), 1);
    // The remainder keeps the new index on a source: from row 2 it goes to 0, not to 3, which is
    // an action row.
    model.setCurrentIndex((index + 1) % 3);
    QCOMPARE(commands.videoInput.size(), 2);
}

void tst_AvailableSourceModel::laterListsOnlyAddNewSources()
{
    AvailableSourceModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    CommandRecorder commands;
    EventSource library;
    // The same name twice in one list gives one row, so three rows in total with the two actions.
    library.publish(sourceList({ kSources.at(0), kSources.at(0) }));
    QCOMPARE(model.rowCount(), 1 + kActionRows);
    QCOMPARE(model.currentIndex(), 0);

    library.publish(sourceList(kSources));
    // Source 0 is known already and is not repeated; the two new ones go in before the action
    // rows.
    QCOMPARE(model.rowCount(), 3 + kActionRows);
    QCOMPARE(model.currentIndex(), 0); // only the first fill selects
    QCOMPARE(commands.videoInput.size(), 1);
    QCOMPARE(model.indexOfValue(kSources.at(2)), 2);
    // An unknown value is answered with -1 and leaves the current selection alone.
    QCOMPARE(model.selectByValue(u"nothing"_s), -1);
    QCOMPARE(model.currentIndex(), 0);
}

void tst_AvailableSourceModel::pollsUntilTheFirstList()
{
    AvailableSourceModel model;
    // The timer is reached as a child object of the model and is already running after
    // construction, before any list has arrived.
    auto *timer = model.findChild<QTimer *>();
    QVERIFY(timer);
    QCOMPARE(timer->interval(), AvailableSourceModel::kPollIntervalMs);
    QVERIFY(timer->isActive());

    CommandRecorder commands;
    timer->setInterval(1); // not five seconds of test time
    // Two requests, not one, show that the timer repeats. The macro runs the event loop while it
    // waits, without which the timer could not fire.
    QTRY_VERIFY(commands.stateRequests >= 2);

    EventSource library;
    library.publish(sourceList(kSources));
    QTRY_VERIFY(!timer->isActive()); // stopped for good at the next poll
}

void tst_AvailableSourceModel::mediaEntries()
{
    AvailableSourceModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    // With cleared settings the actions are the whole list, at rows 0 and 1. Sources push them
    // down later, so a row's action has to be asked for by its present index.
    QCOMPARE(names(model), QStringList({ u"Open Media File..."_s, u"Open Network Stream..."_s }));
    QCOMPARE(model.actionAt(0), AvailableSourceModel::EntryAction::OpenFile);
    QCOMPARE(model.actionAt(1), AvailableSourceModel::EntryAction::OpenStream);

    EventSource library;
    library.publish(sourceList({ kSources.at(0) }));
    // This list does not mention source A, yet its row stays: a later list adds rows and takes
    // none away.
    library.publish(mediaList({ { u"camera:/dev/video0"_s, u"Capture Card"_s },
                                { u"screen:HDMI-1"_s, u"HDMI-1 (Wall)"_s } }));
    // Sources before the actions, each media source with its kind.
    QCOMPARE(names(model), QStringList({ u"A (One)"_s, u"Camera: Capture Card"_s,
                                         u"Screen: HDMI-1 (Wall)"_s, u"Open Media File..."_s,
                                         u"Open Network Stream..."_s }));
    QCOMPARE(model.actionAt(1), AvailableSourceModel::EntryAction::None);
    QCOMPARE(model.actionAt(3), AvailableSourceModel::EntryAction::OpenFile);

    // Choosing an action row (as a view could) sends nothing.
    CommandRecorder commands;
    // Row 4 is the last one, after three sources and the file action.
    model.setCurrentIndex(4);
    QCOMPARE(commands.videoInput.size(), 0);

    // A file is shown by the last part of its path, a stream by its whole address.
    QCOMPARE(AvailableSourceModel::mediaDisplayName(u"file:///media/the show.mkv"_s),
             u"File: the show.mkv"_s);
    QCOMPARE(AvailableSourceModel::mediaDisplayName(u"rtsp://10.0.0.5:8554/live"_s),
             u"Stream: rtsp://10.0.0.5:8554/live"_s);
}

void tst_AvailableSourceModel::chosenFilesAndStreamsAreKept()
{
    AvailableSourceModel primary;
    AvailableSourceModel secondary;
    secondary.setIsSecondary(true);
    CommandRecorder commands;

    // An unsupported scheme and a plain source name are both refused by the return value, and no
    // command goes out.
    QVERIFY(!primary.chooseStream(u"ftp://10.0.0.5/a.mov"_s));
    QVERIFY(!primary.chooseStream(u"STUDIO (Main)"_s));
    QCOMPARE(commands.videoInput.size(), 0);

    // The spaces around the address are trimmed before it is sent, stored and listed, so the
    // checks below look for the bare address.
    QVERIFY(primary.chooseStream(u" rtsp://10.0.0.5:8554/live "_s));
    QCOMPARE(commands.videoInput.size(), 1);
    QCOMPARE(commands.videoInput.back().payload.primarySource, u"rtsp://10.0.0.5:8554/live"_s);
    QCOMPARE(Settings::instance()->getPrimarySource(), u"rtsp://10.0.0.5:8554/live"_s);
    // The other box lists it too, without choosing it.
    QCOMPARE(secondary.indexOfValue(u"rtsp://10.0.0.5:8554/live"_s), 0);
    QCOMPARE(secondary.currentIndex(), -1);

    // Twelve files are two more than the recent list holds. clip0, clip1 and the stream chosen
    // earlier drop out of it, leaving clip11 down to clip2.
    for (int i = 0; i < 12; ++i)
        secondary.chooseFile(QUrl::fromLocalFile(u"/media/clip%1.mov"_s.arg(i)));
    QCOMPARE(commands.videoInput.back().payload.secondarySource, u"file:///media/clip11.mov"_s);
    QCOMPARE(secondary.index(secondary.currentIndex()).data(AbstractComboBoxModel::NameRole),
             u"File: clip11.mov"_s);
    // The last ten, newest first; a later model lists exactly those and both stored choices.
    const QStringList recent = Settings::instance()->getRecentMediaSources();
    QCOMPARE(recent.size(), AvailableSourceModel::kRecentCount);
    QCOMPARE(recent.front(), u"file:///media/clip11.mov"_s);
    QCOMPARE(recent.back(), u"file:///media/clip2.mov"_s);
    AvailableSourceModel later;
    // Ten recent files, the stream and two actions make 13 rows. The stream is there because it is
    // the stored primary choice; the stored secondary choice, clip11, is among the recent files
    // and counts once.
    QCOMPARE(later.rowCount(), AvailableSourceModel::kRecentCount + 1 + kActionRows);
    QVERIFY(later.indexOfValue(u"rtsp://10.0.0.5:8554/live"_s) >= 0);
    QCOMPARE(later.indexOfValue(u"file:///media/clip1.mov"_s), -1);
}

void tst_AvailableSourceModel::rememberedMediaSourceIsRestored_data()
{
    QTest::addColumn<QString>("remembered");
    QTest::addColumn<bool>("listedByLibrary");
    QTest::newRow("file") << u"file:///media/loop.mkv"_s << false;
    QTest::newRow("stream") << u"srt://10.0.0.5:9000"_s << false;
    QTest::newRow("camera") << u"camera:/dev/video2"_s << true;
}

void tst_AvailableSourceModel::rememberedMediaSourceIsRestored()
{
    QFETCH(QString, remembered);
    QFETCH(bool, listedByLibrary);
    // Stored before the model is built, as at a start of the application with an earlier choice.
    Settings::instance()->setSecondarySource(remembered);
    AvailableSourceModel model;
    model.setIsSecondary(true);
    CommandRecorder commands;
    EventSource library;
    // Chosen once the library answers, as a runtime source would be; a capture device only
    // once it is listed, even after the first list.
    library.publish(sourceList(kSources));
    // A remembered capture device may be selected by a later list, an exception to the rule that
    // only the first fill selects. Until it is listed the index stays -1.
    if (listedByLibrary) {
        QCOMPARE(model.currentIndex(), -1);
        library.publish(mediaList({ { remembered, u"Capture Card"_s } }));
    }
    QCOMPARE(model.index(model.currentIndex()).data(AbstractComboBoxModel::ValueRole).toString(),
             remembered);
    // Still one command in the camera row, where two lists were published.
    QCOMPARE(commands.videoInput.size(), 1);
    QCOMPARE(commands.videoInput.front().payload.secondarySource, remembered);
}

// Each box shows its own source's state, as the input reports it on air or standing by, and
// the reason whole; a new choice starts afresh until the input reports on it.
void tst_AvailableSourceModel::sourceStateFollowsTheInput()
{
    using State = AvailableSourceModel::SourceState;
    AvailableSourceModel primary;
    AvailableSourceModel secondary;
    secondary.setIsSecondary(true);
    // Listens to the secondary model alone, so the primary's change of state from the same message
    // is not counted.
    QSignalSpy changes(&secondary, &AvailableSourceModel::sourceStateChanged);
    EventSource library;
    const QString refused = u"Connection refused"_s;
    Message<Event::VideoState> state;
    state.payload.primaryState = qint32(State::Live);
    state.payload.secondaryState = qint32(State::Failed);
    state.payload.secondaryReason = refused;
    library.publish(state);
    QCOMPARE(primary.sourceState(), State::Live);
    QCOMPARE(primary.sourceReason(), QString());
    QCOMPARE(secondary.sourceState(), State::Failed);
    QCOMPARE(secondary.sourceReason(), refused);
    // State and reason changed together and are told in one signal. Publishing the same message
    // again tells nothing.
    QCOMPARE(changes.size(), 1);
    library.publish(state);
    QCOMPARE(changes.size(), 1);

    CommandRecorder commands;
    secondary.chooseStream(u"rtsp://10.0.0.5/live"_s);
    // The failure and its reason belonged to the former source, so choosing another clears both at
    // once, before any new report.
    QCOMPARE(secondary.sourceState(), State::Opening);
    QCOMPARE(secondary.sourceReason(), QString());
    QCOMPARE(commands.videoInput.size(), 1);
    // An input that has not heard of the choice (it was made before it listened) hears it again.
    state.payload.secondaryState = qint32(State::NotChosen);
    // This report does not take the state back from Opening. It makes the model send its choice a
    // second time, again with the primary field empty.
    library.publish(state);
    QCOMPARE(secondary.sourceState(), State::Opening);
    QCOMPARE(commands.videoInput.size(), 2);
    QCOMPARE(commands.videoInput.last().payload.secondarySource, u"rtsp://10.0.0.5/live"_s);
    QCOMPARE(commands.videoInput.last().payload.primarySource, QString());
    state.payload.secondaryState = qint32(State::Stalled);
    state.payload.secondaryReason.clear();
    library.publish(state);
    QCOMPARE(secondary.sourceState(), State::Stalled);
    // A state the model does not know is no state.
    state.payload.secondaryState = 9;
    library.publish(state);
    // The last state that was understood stays in place of a default.
    QCOMPARE(secondary.sourceState(), State::Stalled);
}

// Runs with a core application, enough for timers and the event loop and without a display. The
// moc include below is needed because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(tst_AvailableSourceModel)
#include "tst_availablesourcemodel.moc"
