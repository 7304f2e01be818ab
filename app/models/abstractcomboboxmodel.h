#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QString>

#include <utility>

/// A combo box's list: (name shown, value that identifies the thing) entries with a current
/// index. Entries are only appended. Every change of the current index runs the concrete
/// model's onIndexChanged(), which turns the choice into a command.
///
/// Lives in the main thread.
class AbstractComboBoxModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(int currentIndex READ currentIndex WRITE setCurrentIndex NOTIFY
                       currentIndexChanged)

public:
    enum Roles {
        NameRole = Qt::UserRole + 1,
        ValueRole,
    };

    explicit AbstractComboBoxModel(QObject *parent = nullptr);

    int currentIndex() const { return m_currentIndex; }
    /// Ignored while the list is empty; the index is not checked against the list's size.
    void setCurrentIndex(int index);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    /// The first entry with exactly this value, or -1.
    Q_INVOKABLE int indexOfValue(const QString &value) const;
    /// indexOfValue(), and makes a found entry current.
    Q_INVOKABLE int selectByValue(const QString &value);

public Q_SLOTS:
    virtual void onIndexChanged() = 0;

Q_SIGNALS:
    void currentIndexChanged();

protected:
    void appendEntry(const QString &name, const QString &value);
    /// Inserts before row (0 to the count); the current index follows its entry (and notifies).
    void insertEntry(int row, const QString &name, const QString &value);
    /// Changes the name shown for an entry; its value stays.
    void renameEntry(int row, const QString &name);
    /// The value of the current entry, or a null string when the index is outside the list.
    QString currentValue() const;

private:
    QList<std::pair<QString, QString>> m_entries;
    int m_currentIndex = -1;
};
