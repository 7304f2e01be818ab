/*
 * Filters the rows of a source model by a regular expression on one named role and sorts them by
 * the role called "value". Both role names are translated to numbers by resolveRoles() on first
 * use and cached; a new source model or role name drops the cache. Filtering and sorting call it
 * before they read data. Strings are sorted naturally, by comparing runs of digits as numbers.
 */
#include "filterproxymodel.h"

#include <QDate>
#include <QDateTime>
#include <QPoint>
#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace {

bool isDecimalDigit(QChar c)
{
    // QChar::isDigit() is "0" to "9" in ASCII and the decimal digit category beyond it.
    return c.isDigit();
}

// The run of digits or of non-digits that starts at position; advances position past it.
QStringView takeChunk(QStringView text, qsizetype &position)
{
    // The position must lie inside the text, as the first character decides the kind of run.
    // "eth12a" gives "eth", "12" and "a" in three calls.
    const qsizetype start = position;
    const bool digits = isDecimalDigit(text.at(position));
    while (position < text.size() && isDecimalDigit(text.at(position)) == digits)
        ++position;
    return text.sliced(start, position - start);
}

int chunkNumber(QStringView chunk)
{
    bool ok = false;
    const int value = chunk.toInt(&ok, 10);
    return ok ? value : 0;
}

} // namespace

FilterProxyModel::FilterProxyModel(bool dynamicSort, QObject *parent)
    : QSortFilterProxyModel(parent)
    , m_roleName(u"value"_s)
{
    setFilterCaseSensitivity(Qt::CaseInsensitive);
    setDynamicSortFilter(dynamicSort);
    connect(this, &QAbstractProxyModel::sourceModelChanged, this,
            [this] { m_rolesResolved = false; });
}

void FilterProxyModel::resolveRoles() const
{
    if (m_rolesResolved)
        return;
    const QAbstractItemModel *source = sourceModel();
    const QHash<int, QByteArray> names = source ? source->roleNames() : QHash<int, QByteArray>();
    const QList<int> filterRoles = names.keys(m_roleName.toUtf8());
    // -1 marks a role name the source does not offer; filterAcceptsRow() then lets every row
    // through.
    m_filterRole = filterRoles.isEmpty() ? -1 : filterRoles.first();
    // Sorting always reads the "value" role, whatever the filter looks at.
    const QList<int> sortRoles = names.keys("value");
    m_sortRole = sortRoles.isEmpty() ? int(Qt::DisplayRole) : sortRoles.first();
    // Without a source, or with one that has no role names yet, nothing is cached and the next
    // call looks again.
    m_rolesResolved = !names.isEmpty();
}

void FilterProxyModel::setSearchString(const QString &value)
{
    if (value == m_searchString)
        return;
    // An invalid pattern, such as a half-typed "(", is dropped without a signal, and the previous
    // search stays in force.
    const QRegularExpression expression(value);
    if (!expression.isValid())
        return;
    m_searchString = value;
    // The pattern form keeps the case sensitivity set at construction; setting it re-filters.
    setFilterRegularExpression(value);
    Q_EMIT searchStringChanged();
}

void FilterProxyModel::setRoleName(const QString &value)
{
    if (value == m_roleName)
        return;
#if QT_VERSION >= QT_VERSION_CHECK(6, 10, 0)
    beginFilterChange();
    m_roleName = value;
    // The cache must be dropped before the filter runs again, or the rows would still be tested
    // against the old role.
    m_rolesResolved = false;
    endFilterChange(Direction::Rows);
#else
    m_roleName = value;
    m_rolesResolved = false;
    invalidateFilter();
#endif
    Q_EMIT roleNameChanged();
}

bool FilterProxyModel::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const
{
    const QAbstractItemModel *source = sourceModel();
    if (m_roleName.isEmpty() || !source)
        return true;
    resolveRoles();
    if (m_filterRole < 0)
        return true;
    // Only column 0 of the row is read. The expression may match anywhere in the text, so an empty
    // search accepts every row.
    const QString text =
            source->data(source->index(sourceRow, 0, sourceParent), m_filterRole).toString();
    return text.contains(filterRegularExpression());
}

bool FilterProxyModel::lessThan(const QModelIndex &left, const QModelIndex &right) const
{
    const QAbstractItemModel *source = sourceModel();
    if (!source)
        return false;
    resolveRoles();
    const QVariant a = source->data(left, m_sortRole);
    const QVariant b = source->data(right, m_sortRole);

    // Missing values sort before present ones. Two missing values are equal, so neither is less
    // than the other, which keeps the ordering consistent.
    const bool aEmpty = !a.isValid() || a.isNull();
    const bool bEmpty = !b.isValid() || b.isNull();
    if (aEmpty || bEmpty)
        return aEmpty && !bEmpty;

    // The left value's type picks the comparison, and the right value is converted to it.
    switch (a.typeId()) {
    case QMetaType::Bool:
        return !a.toBool() && b.toBool();
    case QMetaType::Int:
        return a.toInt() < b.toInt();
    case QMetaType::UInt:
        return a.toUInt() < b.toUInt();
    case QMetaType::LongLong:
        return a.toLongLong() < b.toLongLong();
    case QMetaType::Double:
    case QMetaType::Float:
        return a.toDouble() < b.toDouble();
    case QMetaType::QString:
        return naturalLessThan(a.toString(), b.toString());
    case QMetaType::QDate:
        return a.toDate() < b.toDate();
    case QMetaType::QDateTime:
        return a.toDateTime() < b.toDateTime();
    case QMetaType::QPoint: {
        // Points are ordered by x, and by y only where x is equal: (5, 9) comes before (6, 1).
        const QPoint pa = a.toPoint();
        const QPoint pb = b.toPoint();
        return pa.x() != pb.x() ? pa.x() < pb.x() : pa.y() < pb.y();
    }
    default:
        return a.toString() < b.toString();
    }
}

// Walks both strings run by run until one pair differs. For "Lamp 2" and "Lamp 10" the text runs
// are equal and 2 < 10 decides, where plain text order would put "Lamp 10" first.
bool FilterProxyModel::naturalLessThan(const QString &a, const QString &b)
{
    qsizetype positionA = 0;
    qsizetype positionB = 0;
    while (positionA < a.size() && positionB < b.size()) {
        const QStringView chunkA = takeChunk(a, positionA);
        const QStringView chunkB = takeChunk(b, positionB);
        if (isDecimalDigit(chunkA.front()) && isDecimalDigit(chunkB.front())) {
            const int numberA = chunkNumber(chunkA);
            const int numberB = chunkNumber(chunkB);
            if (numberA != numberB)
                return numberA < numberB;
            // Equal numbers may be written differently, as in "7" and "07"; the runs after them
            // are compared next.
            continue;
        }
        // Reached when at least one run is text; case is ignored, so "eth" and "ETH" count as
        // equal.
        const int order = chunkA.compare(chunkB, Qt::CaseInsensitive);
        if (order != 0)
            return order < 0;
    }
    // With no difference found, the shorter string comes first: "eth" before "eth0", and "a7"
    // before "a07".
    return a.size() < b.size();
}
