/*
 * Keeps running totals over a model's rows by recounting everything in one deferred pass instead
 * of tracking each change. Model signals, a new model and a new frame size all lead to a
 * zero-interval timer, whose timeout walks the rows and compares the results with the stored ones.
 * Signals for the totals go out only when something differs, so the getters keep the previous
 * values until the event loop has run the pass.
 */
#include "fixturesummary.h"

#include <QHash>
#include <QTimer>
#include <QtMath>

#include <cmath>

#include <libtez/messaging/fixturesettings.h>

#include "devicemodel.h"

namespace {

// The window lies 4 pixels inside the outline that a fixture's position places.
constexpr int kBorder = 4;

} // namespace

FixtureSummary::FixtureSummary(QObject *parent)
    : QObject(parent)
    , m_recount(new QTimer(this))
{
    // Single shot with interval 0: the timeout comes once, when control is back in the event loop,
    // after the current burst of changes.
    m_recount->setSingleShot(true);
    m_recount->setInterval(0);
    connect(m_recount, &QTimer::timeout, this, &FixtureSummary::count);
}

void FixtureSummary::setModel(QAbstractItemModel *model)
{
    if (m_model == model)
        return;
    // Without this the old model's signals would go on scheduling passes. The pointer is a
    // QPointer, so a model destroyed in the meantime reads as null here.
    if (m_model)
        disconnect(m_model, nullptr, this, nullptr);
    m_model = model;
    if (m_model) {
        const auto schedule = [this] { scheduleCount(); };
        connect(m_model, &QAbstractItemModel::rowsInserted, this, schedule);
        connect(m_model, &QAbstractItemModel::rowsRemoved, this, schedule);
        connect(m_model, &QAbstractItemModel::modelReset, this, schedule);
        connect(m_model, &QAbstractItemModel::layoutChanged, this, schedule);
        connect(m_model, &QAbstractItemModel::dataChanged, this, schedule);
    }
    // Needed for a null model too: the pass then finds no rows and brings the totals back to zero.
    scheduleCount();
    Q_EMIT modelChanged();
}

void FixtureSummary::setFrameSize(QSize size)
{
    if (m_frameSize == size)
        return;
    m_frameSize = size;
    scheduleCount();
    Q_EMIT frameSizeChanged();
}

bool FixtureSummary::reachesOutside(QPoint position, QSize resolution, qreal rotation,
                                    QSize frameSize)
{
    // QSize::isEmpty() is true as soon as one side is 0 or less, so a window without area is never
    // outside.
    if (frameSize.isEmpty() || resolution.isEmpty())
        return false;
    // The bounding box of the window turned about its centre.
    const qreal radians = qDegreesToRadians(std::isfinite(rotation) ? rotation : 0.0);
    // Absolute values make the box formula hold in every quadrant. A 54 x 36 window turned by 90
    // degrees gets c = 0 and s = 1, so its box is 36 wide and 54 high.
    const qreal c = std::abs(std::cos(radians));
    const qreal s = std::abs(std::sin(radians));
    const qreal width = resolution.width() * c + resolution.height() * s;
    const qreal height = resolution.width() * s + resolution.height() * c;
    // Position (-4, -4) with 54 x 36 pixels gives the centre (27, 18), so the unturned window
    // starts exactly at 0 and counts as inside; at x = -5 it starts at -1 and is outside.
    const qreal centreX = position.x() + kBorder + resolution.width() / 2.0;
    const qreal centreY = position.y() + kBorder + resolution.height() / 2.0;
    // A hair of tolerance, so that a window turned by a right angle is not pushed over an edge
    // it touches by the rounding of the cosine.
    constexpr qreal kTolerance = 1e-6;
    return centreX - width / 2 < -kTolerance || centreY - height / 2 < -kTolerance
        || centreX + width / 2 > frameSize.width() + kTolerance
        || centreY + height / 2 > frameSize.height() + kTolerance;
}

void FixtureSummary::scheduleCount()
{
    // Starting a timer that is already running only restarts it, so many calls in one turn end in
    // one timeout.
    m_recount->start();
}

void FixtureSummary::count()
{
    int total = 0;
    int online = 0;
    int outside = 0;
    QHash<QString, int> names;
    QStringList duplicates;
    if (m_model) {
        total = m_model->rowCount();
        for (int row = 0; row < total; ++row) {
            const QModelIndex index = m_model->index(row, 0);
            if (index.data(DeviceModel::OnlineStatusRole).toBool())
                ++online;
            // The placement in force: this application's request, or the fixture's console.
            const int placementRole = index.data(DeviceModel::UseAppSettingsRole).toBool()
                    ? DeviceModel::AppSettingsRole
                    : DeviceModel::FixtureSettingsRole;
            const auto placement = index.data(placementRole).value<FixtureSettings>();
            if (reachesOutside(placement.position, index.data(DeviceModel::ResolutionRole).toSize(),
                               placement.rotation, m_frameSize))
                ++outside;
            const QString name = index.data(DeviceModel::NameRole).toString();
            // Comparing with 2 lists a shared name once: a third fixture of that name raises the
            // count to 3 and adds nothing. Unnamed fixtures are not duplicates of each other.
            if (!name.isEmpty() && ++names[name] == 2)
                duplicates.append(name);
        }
    }
    // Sorted so that a mere change of row order does not look like a change in the comparison
    // below.
    duplicates.sort();
    if (total != m_total || online != m_online || outside != m_outsideFrame) {
        // All three are stored before the one signal they share, so a handler reads totals from
        // the same pass.
        m_total = total;
        m_online = online;
        m_outsideFrame = outside;
        Q_EMIT countsChanged();
    }
    if (duplicates != m_duplicateNames) {
        m_duplicateNames = duplicates;
        Q_EMIT duplicateNamesChanged();
    }
}
