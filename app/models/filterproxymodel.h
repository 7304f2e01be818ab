#pragma once

#include <QSortFilterProxyModel>
#include <QString>
#include <QtQml/qqmlregistration.h>

/// A sort and filter proxy: keeps the rows whose value of one named role (column 0) matches a
/// case-insensitive regular expression, and sorts by the source's "value" role with a typed
/// comparison, text in natural order ("Fixture 2" before "Fixture 10").
///
/// Lives in the main thread.
class FilterProxyModel : public QSortFilterProxyModel
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString searchString READ searchString WRITE setSearchString NOTIFY
                       searchStringChanged)
    Q_PROPERTY(QString roleName READ roleName WRITE setRoleName NOTIFY roleNameChanged)

public:
    explicit FilterProxyModel(bool dynamicSort = true, QObject *parent = nullptr);

    QString searchString() const { return m_searchString; }
    /// An invalid pattern is refused: the previous filter stays.
    void setSearchString(const QString &value);
    QString roleName() const { return m_roleName; }
    void setRoleName(const QString &value);

    /// Natural text order: digit runs compare as numbers (a run that does not fit a 32-bit int
    /// counts as 0), other runs as case-insensitive text; a tie goes to the shorter string.
    static bool naturalLessThan(const QString &a, const QString &b);

Q_SIGNALS:
    void searchStringChanged();
    void roleNameChanged();
    void sortOrderChanged();

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const override;
    bool lessThan(const QModelIndex &left, const QModelIndex &right) const override;

private:
    // The role numbers of the two names, looked up once per source model (and again while it
    // has no roles yet, as a list model before its first row).
    void resolveRoles() const;

    QString m_searchString;
    QString m_roleName;
    mutable bool m_rolesResolved = false;
    mutable int m_filterRole = -1; ///< -1: the source has no role of that name
    mutable int m_sortRole = Qt::DisplayRole;
};
