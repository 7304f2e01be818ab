/*
 * Takes one layout file through reading, an announcement and a sliced application. The constructor
 * asks the store to read; the answer either ends the import with an error or is kept until the
 * owner calls apply(). From then on a zero-interval timer carries the work from slice to slice,
 * with m_next as the position, and the last slice sends the report.
 */
#include "layoutimport.h"

#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

#include <utility>

#include "layoutstore.h"

using namespace Qt::StringLiterals;

LayoutImport::LayoutImport(LayoutStore *store, const QString &path, ApplyFunction apply,
                           QObject *parent)
    : QObject(parent), m_path(path), m_apply(std::move(apply)), m_sliceTimer(new QTimer(this))
{
    // Zero: the next slice as soon as the events that came meanwhile (input, painting) are
    // handled.
    m_sliceTimer->setSingleShot(true);
    m_sliceTimer->setInterval(0);
    connect(m_sliceTimer, &QTimer::timeout, this, &LayoutImport::applySlice);
    // Connected before the read is requested, so the answer cannot be missed. The signal serves
    // all imports of the store, hence the path check in onRead().
    connect(store, &LayoutStore::importRead, this, &LayoutImport::onRead);
    store->readForImport(path);
}

void LayoutImport::onRead(const QString &path, const LayoutFile::Contents &contents)
{
    Q_ASSERT(thread() == QThread::currentThread());
    if (path != m_path)
        return;
    // The one answer for this import; other imports' answers are not this one's business.
    disconnect(sender(), nullptr, this, nullptr);
    if (!contents.error.isEmpty()) {
        Q_EMIT finished(tr("%1 could not be imported: %2").arg(m_path, contents.error));
        return;
    }
    m_contents = contents;
    Q_EMIT readyToApply();
}

void LayoutImport::apply()
{
    // Applying starts once, from the first entry; a second call in mid-run would take a slice out
    // of turn.
    Q_ASSERT(m_next == 0 && !m_sliceTimer->isActive());
    applySlice();
}

void LayoutImport::applySlice()
{
    QElapsedTimer slice;
    slice.start();
    const qsizetype count = m_contents.entries.size();
    // Time is checked between entries, so one slow call can exceed the slice but is never cut
    // short. The index moves on before the call is made.
    while (m_next < count && slice.elapsed() < kSliceMs) {
        switch (m_apply(m_contents.entries.at(m_next++))) {
        case Applied::Online:
            ++m_online;
            break;
        case Applied::Added:
            ++m_added;
            break;
        // Not counted, but still part of the report's total: 10 entries with 6 online and 1 new
        // leave 3 absent.
        case Applied::Offline:
            break;
        }
    }
    // An empty list skips the loop and this branch, and is reported at once.
    if (m_next < count) {
        m_sliceTimer->start();
        return;
    }
    Q_EMIT finished(report());
}

QString LayoutImport::report() const
{
    QString report = tr("Placements of %n fixture(s) taken from %1", nullptr,
                        int(m_contents.entries.size()))
                             .arg(m_path)
            + tr(" (%1 online, %2 new).").arg(m_online).arg(m_added);
    if (!m_contents.entryProblems.isEmpty()) {
        report += u"\n"_s
                + tr("%n fixture(s) could not be read:", nullptr,
                     int(m_contents.entryProblems.size()))
                + u"\n"_s + m_contents.entryProblems.join(u"\n"_s);
    }
    return report;
}
