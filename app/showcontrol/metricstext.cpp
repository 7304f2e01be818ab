/*
 * Renders the controller's state, the library's counters and the process figures as Prometheus
 * text. render() passes one Exposition through the write functions, each of which announces a
 * family and then adds its samples before the next family begins. That order matters, as the
 * format wants all lines of a family together. Labels are built and escaped apart from the samples
 * and handed over as finished text.
 */
#include "metricstext.h"

#include <QLocale>
#include <QMetaEnum>
#include <QString>

#include <libtez/output/roundtripmeter.h>
#include <libtez/peers/peercontroller.h>

#include "fixtureid.h"
#include "testpatterns.h"

using namespace Qt::StringLiterals;

namespace {

// The shortest text that reads back as the same double: 0.1 is written as "0.1", without trailing
// digits.
QByteArray number(double value)
{
    return QByteArray::number(value, 'g', QLocale::FloatingPointShortest);
}

// sample() picks between the two overloads by the type of its value. A plain int or bool would fit
// both equally well and not compile, hence the casts to qint64 at the callers.
QByteArray number(qint64 value)
{
    return QByteArray::number(value);
}

// A label value with backslash, double quote and line feed escaped, as the format asks.
QByteArray labelValue(const QString &value)
{
    QByteArray escaped;
    const QByteArray utf8 = value.toUtf8();
    escaped.reserve(utf8.size());
    // Going byte by byte is sound in UTF-8: the bytes of a multi-byte character are all above the
    // ASCII range and cannot be mistaken for one of the three escaped characters.
    for (const char c : utf8) {
        if (c == '\\')
            escaped += "\\\\";
        else if (c == '"')
            escaped += "\\\"";
        else if (c == '\n')
            escaped += "\\n";
        else
            escaped += c;
    }
    return escaped;
}

// Writes the families one after the other: each family's HELP and TYPE, then its samples.
class Exposition
{
public:
    // The help text is written as it stands, without escaping, so it must hold neither a line feed
    // nor a backslash. Call this once per family, before its samples.
    void family(const char *name, const char *type, const char *help)
    {
        m_text += "# HELP "_ba + name + ' ' + help + "\n# TYPE "_ba + name + ' ' + type + '\n';
    }

    // The labels come as complete text, such as fixture="0x00000000000000ff", with several joined
    // by commas; they are not escaped again here. The name may differ from the family's, which the
    // histogram needs for its _bucket, _sum and _count samples.
    template<typename Value>
    void sample(const char *name, Value value, const QByteArray &labels = {})
    {
        m_text += name;
        if (!labels.isEmpty()) {
            m_text += '{';
            m_text += labels;
            m_text += '}';
        }
        m_text += ' ';
        m_text += number(value);
        // Ends every sample, the last one too, as the format requires a line feed at the end of
        // the text.
        m_text += '\n';
    }

    QByteArray text() const { return m_text; }

private:
    QByteArray m_text;
};

QByteArray label(const char *name, const QString &value)
{
    return name + "=\""_ba + labelValue(value) + '"';
}

void writePeers(Exposition &out, const ShowState &state)
{
    out.family("vendrel_role", "gauge",
               "The controller's role in the election: 1 for the role it has, 0 for the others.");
    // The role names come from the enumeration's meta-object, so a role added there appears
    // without a change here. The state's role is compared as text; one that matches no key leaves
    // all samples at 0.
    const QMetaEnum roles = QMetaEnum::fromType<PeerController::State>();
    for (int i = 0; i < roles.keyCount(); ++i) {
        const QString role = QString::fromLatin1(roles.key(i));
        out.sample("vendrel_role", qint64(role == state.role ? 1 : 0), label("role", role));
    }
    out.family("vendrel_own_id", "gauge", "The controller's own peer id (its low 32 bits).");
    // Cut to 32 unsigned bits before widening, so the sample lies between 0 and 4294967295 and is
    // never negative.
    out.sample("vendrel_own_id", qint64(quint32(state.ownId)));
    out.family("vendrel_master_id", "gauge",
               "The master's peer id (its low 32 bits); 0 while there is none.");
    out.sample("vendrel_master_id", qint64(quint32(state.masterId)));
    out.family("vendrel_peers", "gauge", "Other controllers heard on the segment.");
    out.sample("vendrel_peers", qint64(state.peers.size()));
}

// A counter with one sample per video input.
void writeInputCounter(Exposition &out, const char *name, const char *help,
                       const LibraryCounters &counters, qint64 LibraryCounters::Input::*counter)
{
    // The member pointer selects which figure of each input is written, so both input counters
    // share this loop. Without inputs the family is announced but has no samples.
    out.family(name, "counter", help);
    for (const LibraryCounters::Input &input : counters.inputs)
        out.sample(name, input.*counter, label("input", QString::number(input.index)));
}

void writeInputs(Exposition &out, const LibraryCounters &counters)
{
    writeInputCounter(out, "vendrel_input_frames_received_total",
                      "Video frames the input received.", counters,
                      &LibraryCounters::Input::framesReceived);
    writeInputCounter(out, "vendrel_input_frames_sent_total",
                      "Video frames of the input sent to the fixtures.", counters,
                      &LibraryCounters::Input::framesSent);
}

void writeFixtureCounts(Exposition &out, const ShowState &state,
                        const QSet<quint64> &layoutFixtures)
{
    // A set, because a fixture can be both in the layout and in the state. With a layout of A, B
    // and C and a state of A online and D offline, 4 are known, 1 is online and 3 are offline.
    QSet<quint64> known = layoutFixtures;
    qint64 online = 0;
    for (const ShowState::Fixture &fixture : state.fixtures) {
        known.insert(fixture.id);
        online += fixture.online ? 1 : 0;
    }
    out.family("vendrel_fixtures_known", "gauge",
               "Fixtures the controller knows of: online, seen before or in the layout.");
    out.sample("vendrel_fixtures_known", qint64(known.size()));
    out.family("vendrel_fixtures_online", "gauge", "Fixtures on the segment now.");
    out.sample("vendrel_fixtures_online", online);
    out.family("vendrel_fixtures_offline", "gauge",
               "Known fixtures not on the segment now, those of the layout not seen since the "
               "start included.");
    // Not negative as long as the state lists each fixture once, since every online fixture was
    // also put into the known set.
    out.sample("vendrel_fixtures_offline", qint64(known.size()) - online);
}

void writeDatagrams(Exposition &out, const LibraryCounters &counters)
{
    out.family("vendrel_datagrams_written_total", "counter",
               "Pixel datagrams the system took for sending.");
    out.sample("vendrel_datagrams_written_total", counters.datagramsWritten);
    out.family("vendrel_datagrams_failed_total", "counter",
               "Pixel datagrams not sent: dropped for a full send buffer, or refused.");
    // Both reasons are samples of one family, so a sum over the label gives all datagrams that
    // were not sent.
    out.sample("vendrel_datagrams_failed_total", counters.datagramsDropped,
               label("reason", u"buffer_full"_s));
    out.sample("vendrel_datagrams_failed_total", counters.datagramsFailed,
               label("reason", u"error"_s));
    out.family("vendrel_receive_queue_dropped_total", "counter",
               "Received packets dropped because the receive queue's lane was full.");
    out.sample("vendrel_receive_queue_dropped_total", counters.receiveDroppedPeer,
               label("lane", u"peer"_s));
    out.sample("vendrel_receive_queue_dropped_total", counters.receiveDroppedFixture,
               label("lane", u"fixture"_s));
}

// The online fixtures with their label, made once per scrape for every family that has one
// sample per fixture.
struct OnlineFixture
{
    // Points into the state's own list, so an entry is valid only while that state lives and its
    // fixtures stay unchanged.
    const ShowState::Fixture *fixture;
    QByteArray label;
};

QList<OnlineFixture> onlineFixtures(const ShowState &state)
{
    QList<OnlineFixture> online;
    for (const ShowState::Fixture &fixture : state.fixtures) {
        // Offline fixtures get no per-fixture samples, so their series end when they leave instead
        // of repeating old figures.
        if (fixture.online)
            online.append({ &fixture, label("fixture", FixtureId::format(fixture.id)) });
    }
    return online;
}

// A counter of the statistics with one sample per online fixture.
void writeFixtureCounter(Exposition &out, const char *name, const char *help,
                         const QList<OnlineFixture> &fixtures,
                         qint64 ShowState::Statistics::*counter)
{
    out.family(name, "counter", help);
    for (const OnlineFixture &online : fixtures)
        out.sample(name, online.fixture->statistics.*counter, online.label);
}

void writeRoundTrips(Exposition &out, const QList<OnlineFixture> &fixtures)
{
    const auto &bounds = RoundTripMeter::kBucketBoundsUs;
    QList<QByteArray> boundLabels;
    // Made once and reused for each fixture. A bound of 5000 µs turns into ,le="0.005" in seconds;
    // the leading comma lets it follow the fixture's label directly.
    for (const qint64 bound : bounds)
        boundLabels.append(",le=\"" + number(double(bound) / 1e6) + '"');
    out.family("vendrel_fixture_status_round_trip_seconds", "histogram",
               "Time from a status request to the fixture's answer, since the fixture appeared.");
    for (const OnlineFixture &online : fixtures) {
        const ShowState::Statistics &statistics = online.fixture->statistics;
        // Before the library's first figures the fixture has no samples.
        const bool counted = statistics.roundTripBucketCounts.size() == qsizetype(bounds.size());
        for (qsizetype i = 0; i < boundLabels.size(); ++i) {
            // Passed on without summing. A le bucket of this format covers everything up to its
            // bound, so the counts have to arrive already cumulative.
            const qint64 count = counted ? statistics.roundTripBucketCounts.at(i) : 0;
            out.sample("vendrel_fixture_status_round_trip_seconds_bucket", count,
                       online.label + boundLabels.at(i));
        }
        // The +Inf bucket and the _count sample must agree in a histogram; both are taken from the
        // same total.
        out.sample("vendrel_fixture_status_round_trip_seconds_bucket",
                   statistics.roundTripCount, online.label + ",le=\"+Inf\"");
        out.sample("vendrel_fixture_status_round_trip_seconds_sum",
                   statistics.roundTripSumSeconds, online.label);
        out.sample("vendrel_fixture_status_round_trip_seconds_count", statistics.roundTripCount,
                   online.label);
    }
    // Outside the loop above, because a new family may begin only after the histogram's samples
    // for all fixtures are written.
    writeFixtureCounter(out, "vendrel_fixture_status_requests_total",
                        "Status requests sent to the fixture since it appeared.", fixtures,
                        &ShowState::Statistics::statusRequestsSent);
    writeFixtureCounter(out, "vendrel_fixture_status_requests_unanswered_total",
                        "Status requests the fixture left unanswered since it appeared.",
                        fixtures, &ShowState::Statistics::statusRequestsUnanswered);
}

void writeOutput(Exposition &out, const ShowState &state)
{
    const ShowState::Output &output = state.output;
    out.family("vendrel_output_blackout", "gauge", "1 while the blackout is on.");
    out.sample("vendrel_output_blackout", qint64(output.blackout ? 1 : 0));
    out.family("vendrel_output_blackout_level", "gauge",
               "How dark the blackout makes the output now, from 0 (not at all) to 1.");
    out.sample("vendrel_output_blackout_level", output.blackoutLevel);
    out.family("vendrel_output_intensity", "gauge", "The master intensity asked for, 0 to 1.");
    out.sample("vendrel_output_intensity", output.intensity);
    out.family("vendrel_output_intensity_level", "gauge",
               "The master intensity now, on its way to the one asked for.");
    out.sample("vendrel_output_intensity_level", output.intensityLevel);
    out.family("vendrel_output_freeze", "gauge", "1 while the last frame is held.");
    out.sample("vendrel_output_freeze", qint64(output.freeze ? 1 : 0));
    out.family("vendrel_output_test_pattern", "gauge",
               "The global test pattern: 1 for the one shown (\"off\" for none), 0 for the "
               "others.");
    // One sample per known pattern, so when the pattern changes the old one drops to 0 instead of
    // vanishing. A name that is not in the list would leave them all at 0.
    for (const QString &pattern : TestPatterns::names())
        out.sample("vendrel_output_test_pattern", qint64(pattern == output.test ? 1 : 0),
                   label("pattern", pattern));

    qint64 tested = 0;
    qint64 muted = 0;
    qint64 identifying = 0;
    // Counted in one pass before the family is written. The three figures are independent: a
    // fixture that is muted and flashing adds to both, so their sum can exceed the number of
    // fixtures.
    for (const ShowState::Fixture &fixture : state.fixtures) {
        if (!fixture.online)
            continue;
        tested += fixture.test != u"off"_s ? 1 : 0;
        muted += fixture.muted ? 1 : 0;
        identifying += fixture.identifyRemainingMs > 0 ? 1 : 0;
    }
    out.family("vendrel_fixture_overrides", "gauge",
               "Online fixtures with an override of their own: a test pattern, muted, or "
               "flashing to be identified.");
    out.sample("vendrel_fixture_overrides", tested, label("override", u"test"_s));
    out.sample("vendrel_fixture_overrides", muted, label("override", u"muted"_s));
    out.sample("vendrel_fixture_overrides", identifying, label("override", u"identify"_s));
}

void writeProcess(Exposition &out, const ProcessFigures &process)
{
    // A figure that could not be had leaves out its whole family. A 0 in its place would look like
    // a restarted counter, or like a process without memory.
    if (process.cpuSeconds) {
        out.family("process_cpu_seconds_total", "counter",
                   "Processor time the process used, user and system.");
        out.sample("process_cpu_seconds_total", *process.cpuSeconds);
    }
    if (process.residentBytes) {
        out.family("process_resident_memory_bytes", "gauge", "The process's resident memory.");
        out.sample("process_resident_memory_bytes", *process.residentBytes);
    }
}

} // namespace

QByteArray MetricsText::render(const ShowState &state, const QSet<quint64> &layoutFixtures,
                               const LibraryCounters &counters, const ProcessFigures &process)
{
    Exposition out;
    writePeers(out, state);
    writeInputs(out, counters);
    writeFixtureCounts(out, state, layoutFixtures);
    writeDatagrams(out, counters);
    // The temporary list lives until the call returns, and its pointers refer to the caller's
    // state, which outlasts it.
    writeRoundTrips(out, onlineFixtures(state));
    writeOutput(out, state);
    writeProcess(out, process);
    return out.text();
}
