/*
 * Holds the name and value pairs behind a combo box and exposes them to views through two roles.
 * Selection goes through setCurrentIndex(), whose signal the constructor ties to the subclass's
 * onIndexChanged(). Lookups compare the value, since the name is only what is shown and may change
 * through renameEntry().
 */
#include "abstractcomboboxmodel.h"

AbstractComboBoxModel::AbstractComboBoxModel(QObject *parent)
    : QAbstractListModel(parent)
{
    connect(this, &AbstractComboBoxModel::currentIndexChanged, this,
            &AbstractComboBoxModel::onIndexChanged);
}

void AbstractComboBoxModel::setCurrentIndex(int index)
{
    // Setting the same index again emits nothing, so onIndexChanged() does not run twice for one
    // choice.
    if (m_entries.isEmpty() || index == m_currentIndex)
        return;
    m_currentIndex = index;
    Q_EMIT currentIndexChanged();
}

int AbstractComboBoxModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_entries.size());
}

QVariant AbstractComboBoxModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_entries.size())
        return {};
    const auto &entry = m_entries.at(index.row());
    switch (role) {
    case NameRole:
        return entry.first;
    case ValueRole:
        return entry.second;
    default:
        return {};
    }
}

QHash<int, QByteArray> AbstractComboBoxModel::roleNames() const
{
    return { { NameRole, "name" }, { ValueRole, "value" } };
}

int AbstractComboBoxModel::indexOfValue(const QString &value) const
{
    for (qsizetype i = 0; i < m_entries.size(); ++i) {
        if (m_entries.at(i).second == value)
            return int(i);
    }
    return -1;
}

int AbstractComboBoxModel::selectByValue(const QString &value)
{
    const int index = indexOfValue(value);
    if (index >= 0)
        setCurrentIndex(index);
    return index;
}

void AbstractComboBoxModel::appendEntry(const QString &name, const QString &value)
{
    const int row = int(m_entries.size());
    beginInsertRows(QModelIndex(), row, row);
    m_entries.append({ name, value });
    endInsertRows();
}

void AbstractComboBoxModel::insertEntry(int row, const QString &name, const QString &value)
{
    Q_ASSERT(row >= 0 && row <= m_entries.size());
    beginInsertRows(QModelIndex(), row, row);
    m_entries.insert(row, { name, value });
    endInsertRows();
    // With entry 2 current, an insert at row 1 moves that entry to 3 and the index follows; an
    // insert at row 3 leaves it at 2, and -1 (no choice) is below every row. The signal comes
    // after the insertion, so onIndexChanged() reads the same value as before.
    if (m_currentIndex >= row) {
        ++m_currentIndex;
        Q_EMIT currentIndexChanged();
    }
}

void AbstractComboBoxModel::renameEntry(int row, const QString &name)
{
    Q_ASSERT(row >= 0 && row < m_entries.size());
    if (m_entries.at(row).first == name)
        return;
    m_entries[row].first = name;
    const QModelIndex changed = index(row);
    Q_EMIT dataChanged(changed, changed, { NameRole });
}

QString AbstractComboBoxModel::currentValue() const
{
    if (m_currentIndex < 0 || m_currentIndex >= m_entries.size())
        return {};
    return m_entries.at(m_currentIndex).second;
}
